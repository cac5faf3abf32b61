#include "library/variable_dump_object.h"

#include "TarquelErrorLibrary_h.h"
#include "core/variable_dump.h"
#include "library/com_boundary.h"
#include "library/dispatch_impl.h"

namespace tarquel {

namespace {

// The formatter for callers that build the Variables of an error in the library's own format.
class VariableDump final : public dispatch_impl<_VariableDump, IID__VariableDump> {
  public:
    HRESULT STDMETHODCALLTYPE Format(BSTR Name, VARIANT* Value, BSTR* result) noexcept override {
        if (!Value || !result)
            return E_POINTER;
        *result = nullptr;
        return com_boundary(IID__VariableDump, [&] {
            *result = to_bstr(wdltFormatVariable(from_bstr(Name), *Value, dump_depth, 0));
        });
    }
};

} // namespace

HRESULT create_variable_dump_object(REFIID iid, void** object) noexcept {
    return create_instance<VariableDump>(iid, object);
}

} // namespace tarquel
