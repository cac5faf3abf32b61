#include "library/registration.h"

#include "TarquelErrorLibrary_h.h"
#include "library/class_table.h"
#include "winservices/this_module.h"
#include "winservices/unique_handle.h"

#include <oleauto.h>

#include <string>

namespace tarquel {

namespace {

std::wstring guid_text(const GUID& guid) {
    wchar_t text[40] = {};
    ::StringFromGUID2(guid, text, 40);
    return text;
}

// Creates `key` below HKEY_CLASSES_ROOT and sets its default value and, when given, one named
// value.
LSTATUS write_key(const std::wstring& key, const std::wstring& value, const wchar_t* name = nullptr,
                  const std::wstring& named_value = {}) {
    unique_hkey handle;
    LSTATUS status =
        ::RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_SET_VALUE, nullptr, handle.put(), nullptr);
    if (status != ERROR_SUCCESS)
        return status;
    const auto set = [&](const wchar_t* value_name, const std::wstring& data) {
        return ::RegSetValueExW(handle.get(), value_name, 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(data.c_str()),
                                static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    };
    status = set(nullptr, value);
    if (status == ERROR_SUCCESS && name)
        status = set(name, named_value);
    return status;
}

// Deletes `key` with everything below it; a key that is missing already is no error.
LSTATUS delete_tree(const std::wstring& key) {
    const LSTATUS status = ::RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

LSTATUS register_class(const class_entry& entry, const std::wstring& module_path) {
    const std::wstring clsid = guid_text(entry.clsid);
    const std::wstring key = L"CLSID\\" + clsid;
    const std::wstring prog_id = entry.prog_id;
    for (const LSTATUS status : {
             write_key(key, prog_id),
             write_key(key + L"\\InprocServer32", module_path, L"ThreadingModel",
                       entry.threading_model),
             write_key(key + L"\\ProgID", prog_id),
             write_key(key + L"\\VersionIndependentProgID", prog_id),
             write_key(key + L"\\TypeLib", guid_text(LIBID_TarquelErrorLibrary)),
             write_key(key + L"\\Version", L"1.0"),
             write_key(prog_id, prog_id),
             write_key(prog_id + L"\\CLSID", clsid),
         }) {
        if (status != ERROR_SUCCESS)
            return status;
    }
    return ERROR_SUCCESS;
}

LSTATUS unregister_class(const class_entry& entry) {
    const LSTATUS clsid_status = delete_tree(L"CLSID\\" + guid_text(entry.clsid));
    const LSTATUS prog_id_status = delete_tree(entry.prog_id);
    return clsid_status != ERROR_SUCCESS ? clsid_status : prog_id_status;
}

} // namespace

HRESULT register_server() noexcept {
    try {
        const std::wstring module_path = this_module_path();
        com_ptr<ITypeLib> library;
        HRESULT hr = ::LoadTypeLibEx(module_path.c_str(), REGKIND_REGISTER, library.put());
        if (FAILED(hr))
            return hr;
        for (const class_entry& entry : creatable_classes()) {
            const LSTATUS status = register_class(entry, module_path);
            if (status != ERROR_SUCCESS) {
                unregister_server();
                return HRESULT_FROM_WIN32(status);
            }
        }
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT unregister_server() noexcept {
    try {
        HRESULT result = S_OK;
        for (const class_entry& entry : creatable_classes()) {
            const LSTATUS status = unregister_class(entry);
            if (status != ERROR_SUCCESS)
                result = HRESULT_FROM_WIN32(status);
        }
        unique_bstr registered_path;
        if (SUCCEEDED(::QueryPathOfRegTypeLib(LIBID_TarquelErrorLibrary, 1, 0, LOCALE_NEUTRAL,
                                              registered_path.put()))) {
            const HRESULT hr =
                ::UnRegisterTypeLib(LIBID_TarquelErrorLibrary, 1, 0, LOCALE_NEUTRAL, SYS_WIN32);
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
        }
        return result;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

} // namespace tarquel
