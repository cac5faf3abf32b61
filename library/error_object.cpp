#include "library/error_object.h"

#include "TarquelErrorLibrary_h.h"
#include "core/error_entry.h"
#include "core/error_lifecycle.h"
#include "core/error_record.h"
#include "diagnosis/unsent_reports.h"
#include "dialogs/create_error_dialog.h"
#include "library/com_boundary.h"
#include "library/dispatch_impl.h"
#include "library/property_access.h"

namespace tarquel {

namespace {

class Error final : public dispatch_impl<_Error, IID__Error>, private property_access<IID__Error> {
  public:
    Error() = default;
    // Runs when the last Release deletes the object. The record is still whole at this point,
    // since members are destroyed after the destructor's body, and the object still counts as live
    // for the module until the base destructor has run.
    ~Error() override { terminate_error(record_); }

    // The property methods follow one pattern: get takes the caller's pointer and then the field,
    // put takes the field and then the new value. Nothing is checked or worked out in this class,
    // so a new value is simply what the next handler call finds in the record.
    HRESULT STDMETHODCALLTYPE get_RootKey(BSTR* value) noexcept override {
        return get(value, record_.RootKey);
    }
    HRESULT STDMETHODCALLTYPE put_RootKey(BSTR value) noexcept override {
        return put(record_.RootKey, value);
    }
    // Booleans and numbers use the same two helper names as texts; the types of the arguments
    // decide which form is called. COM's true is -1, so compare with VARIANT_FALSE rather than
    // with 1.
    HRESULT STDMETHODCALLTYPE get_Unattended(VARIANT_BOOL* value) noexcept override {
        return get(value, record_.Unattended);
    }
    HRESULT STDMETHODCALLTYPE put_Unattended(VARIANT_BOOL value) noexcept override {
        return put(record_.Unattended, value);
    }
    HRESULT STDMETHODCALLTYPE get_WebHelpURL(BSTR* value) noexcept override {
        return get(value, record_.WebHelpURL);
    }
    HRESULT STDMETHODCALLTYPE put_WebHelpURL(BSTR value) noexcept override {
        return put(record_.WebHelpURL, value);
    }
    HRESULT STDMETHODCALLTYPE get_NotificationURL(BSTR* value) noexcept override {
        return get(value, record_.NotificationURL);
    }
    HRESULT STDMETHODCALLTYPE put_NotificationURL(BSTR value) noexcept override {
        return put(record_.NotificationURL, value);
    }
    HRESULT STDMETHODCALLTYPE get_ManufacturerName(BSTR* value) noexcept override {
        return get(value, record_.ManufacturerName);
    }
    HRESULT STDMETHODCALLTYPE put_ManufacturerName(BSTR value) noexcept override {
        return put(record_.ManufacturerName, value);
    }
    HRESULT STDMETHODCALLTYPE get_ProjectName(BSTR* value) noexcept override {
        return get(value, record_.ProjectName);
    }
    HRESULT STDMETHODCALLTYPE put_ProjectName(BSTR value) noexcept override {
        return put(record_.ProjectName, value);
    }
    HRESULT STDMETHODCALLTYPE get_Component(BSTR* value) noexcept override {
        return get(value, record_.Component);
    }
    HRESULT STDMETHODCALLTYPE put_Component(BSTR value) noexcept override {
        return put(record_.Component, value);
    }
    HRESULT STDMETHODCALLTYPE get_Description(BSTR* value) noexcept override {
        return get(value, record_.Description);
    }
    HRESULT STDMETHODCALLTYPE put_Description(BSTR value) noexcept override {
        return put(record_.Description, value);
    }
    HRESULT STDMETHODCALLTYPE get_Version(BSTR* value) noexcept override {
        return get(value, record_.Version);
    }
    HRESULT STDMETHODCALLTYPE put_Version(BSTR value) noexcept override {
        return put(record_.Version, value);
    }
    HRESULT STDMETHODCALLTYPE get_Module(BSTR* value) noexcept override {
        return get(value, record_.Module);
    }
    HRESULT STDMETHODCALLTYPE put_Module(BSTR value) noexcept override {
        return put(record_.Module, value);
    }
    HRESULT STDMETHODCALLTYPE get_Routine(BSTR* value) noexcept override {
        return get(value, record_.Routine);
    }
    HRESULT STDMETHODCALLTYPE put_Routine(BSTR value) noexcept override {
        return put(record_.Routine, value);
    }
    // Belongs to the record and is separate from the LineNumber argument of the handler methods,
    // which travels in ErrorDetails.
    HRESULT STDMETHODCALLTYPE get_LineNumber(long* value) noexcept override {
        return get(value, record_.LineNumber);
    }
    HRESULT STDMETHODCALLTYPE put_LineNumber(long value) noexcept override {
        return put(record_.LineNumber, value);
    }
    HRESULT STDMETHODCALLTYPE get_Location(BSTR* value) noexcept override {
        return get(value, record_.Location);
    }
    HRESULT STDMETHODCALLTYPE put_Location(BSTR value) noexcept override {
        return put(record_.Location, value);
    }
    HRESULT STDMETHODCALLTYPE get_Locals(BSTR* value) noexcept override {
        return get(value, record_.Locals);
    }
    HRESULT STDMETHODCALLTYPE put_Locals(BSTR value) noexcept override {
        return put(record_.Locals, value);
    }
    HRESULT STDMETHODCALLTYPE get_ErrorNumber(long* value) noexcept override {
        return get(value, record_.ErrorNumber);
    }
    HRESULT STDMETHODCALLTYPE put_ErrorNumber(long value) noexcept override {
        return put(record_.ErrorNumber, value);
    }
    HRESULT STDMETHODCALLTYPE get_ErrorText(BSTR* value) noexcept override {
        return get(value, record_.ErrorText);
    }
    HRESULT STDMETHODCALLTYPE put_ErrorText(BSTR value) noexcept override {
        return put(record_.ErrorText, value);
    }
    HRESULT STDMETHODCALLTYPE get_Diagnosis(BSTR* value) noexcept override {
        return get(value, record_.Diagnosis);
    }
    HRESULT STDMETHODCALLTYPE put_Diagnosis(BSTR value) noexcept override {
        return put(record_.Diagnosis, value);
    }
    HRESULT STDMETHODCALLTYPE get_Action(BSTR* value) noexcept override {
        return get(value, record_.Action);
    }
    HRESULT STDMETHODCALLTYPE put_Action(BSTR value) noexcept override {
        return put(record_.Action, value);
    }
    HRESULT STDMETHODCALLTYPE get_Context(BSTR* value) noexcept override {
        return get(value, record_.Context);
    }
    HRESULT STDMETHODCALLTYPE put_Context(BSTR value) noexcept override {
        return put(record_.Context, value);
    }
    HRESULT STDMETHODCALLTYPE get_NewDiagnosis(VARIANT_BOOL* value) noexcept override {
        return get(value, record_.NewDiagnosis);
    }
    HRESULT STDMETHODCALLTYPE put_NewDiagnosis(VARIANT_BOOL value) noexcept override {
        return put(record_.NewDiagnosis, value);
    }
    HRESULT STDMETHODCALLTYPE get_IsRefresh(VARIANT_BOOL* value) noexcept override {
        return get(value, record_.IsRefresh);
    }
    HRESULT STDMETHODCALLTYPE put_IsRefresh(VARIANT_BOOL value) noexcept override {
        return put(record_.IsRefresh, value);
    }
    HRESULT STDMETHODCALLTYPE get_AllowRestart(VARIANT_BOOL* value) noexcept override {
        return get(value, record_.AllowRestart);
    }
    HRESULT STDMETHODCALLTYPE put_AllowRestart(VARIANT_BOOL value) noexcept override {
        return put(record_.AllowRestart, value);
    }
    // From here to get_ModuleFilename the properties have no put method, so COM callers can read
    // these fields but not set them.
    HRESULT STDMETHODCALLTYPE get_Arguments(BSTR* value) noexcept override {
        return get(value, record_.mArguments);
    }
    HRESULT STDMETHODCALLTYPE get_Program(BSTR* value) noexcept override {
        return get(value, record_.mProgram);
    }
    HRESULT STDMETHODCALLTYPE get_CommandLine(BSTR* value) noexcept override {
        return get(value, record_.mCommandLine);
    }
    HRESULT STDMETHODCALLTYPE get_DisplayName(BSTR* value) noexcept override {
        return get(value, record_.pDisplayName);
    }
    HRESULT STDMETHODCALLTYPE get_ModuleFilename(BSTR* value) noexcept override {
        return get(value, record_.pModuleFilename);
    }

    // Worked out from the record on each call rather than stored, so it reflects the fields as
    // they are at that moment. The value is assigned only after the text has been made; if that
    // throws, the caller's variable is untouched and the boundary returns the failure.
    HRESULT STDMETHODCALLTYPE get_Id(BSTR* value) noexcept override {
        if (!value)
            return E_POINTER;
        return com_boundary(IID__Error, [&] { *value = to_bstr(error_id(record_)); });
    }

    // The form for callers without a handle: it passes 0 as AppHandle and returns the result
    // unchanged. It needs no boundary of its own because ErrorHandlerEx lets no exception out.
    HRESULT STDMETHODCALLTYPE ErrorHandler(long ErrorCode, BSTR Name, BSTR ModuleName,
                                           BSTR ProcedureName, BSTR ErrorDescription,
                                           long LineNumber, BSTR Variables,
                                           BSTR AppVersion) noexcept override {
        return ErrorHandlerEx(ErrorCode, Name, ModuleName, ProcedureName, ErrorDescription,
                              LineNumber, Variables, AppVersion, 0);
    }

    HRESULT STDMETHODCALLTYPE ErrorHandlerEx(long ErrorCode, BSTR Name, BSTR ModuleName,
                                             BSTR ProcedureName, BSTR ErrorDescription,
                                             long LineNumber, BSTR Variables, BSTR AppVersion,
                                             LONG_PTR AppHandle) noexcept override {
        return com_boundary(IID__Error, [&] {
            const ErrorDetails details{ErrorCode,
                                       from_bstr(Name),
                                       from_bstr(ModuleName),
                                       from_bstr(ProcedureName),
                                       from_bstr(ErrorDescription),
                                       LineNumber,
                                       from_bstr(Variables),
                                       from_bstr(AppVersion),
                                       AppHandle};
            tarquel::ErrorHandlerEx(record_, details, create_error_dialog, diagnose_unattended);
        });
    }

  private:
    // Each object has its own record, so settings made on one Error object do not show in another.
    ErrorRecord record_;
};

} // namespace

// Initialises before anything is constructed, so a failure there comes back as an HRESULT with
// error info and the output stays null. No Error exists in that case, and so terminate_error is
// not run for it. The initialisation is called for every object created, not just for the first.
HRESULT create_error_object(REFIID iid, void** object) noexcept {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    const HRESULT initialised = com_boundary(IID__Error, [] { initialize_error(); });
    if (FAILED(initialised))
        return initialised;
    return create_instance<Error>(iid, object);
}

} // namespace tarquel
