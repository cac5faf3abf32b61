/*
 * Holds the fixed list that ties each class identifier to its registration names and its creating
 * function.
 */
#include "library/class_table.h"

#include "TarquelErrorLibrary_h.h"
#include "library/error_object.h"
#include "library/event_logging_object.h"
#include "library/variable_dump_object.h"

namespace tarquel {

std::span<const class_entry> creatable_classes() noexcept {
    // Static, because the returned span only points at the entries and is used after this function
    // returns.
    static const class_entry classes[] = {
        {CLSID_Error, L"TarquelErrorLibrary.Error", L"Apartment", create_error_object},
        {CLSID_EventLogging, L"TarquelErrorLibrary.EventLogging", L"Apartment",
         create_event_logging_object},
        {CLSID_VariableDump, L"TarquelErrorLibrary.VariableDump", L"Apartment",
         create_variable_dump_object},
    };
    return classes;
}

} // namespace tarquel
