#include "library/registration.h"

#include "TarquelErrorLibrary_h.h"
#include "library/class_table.h"
#include "winservices/this_module.h"
#include "winservices/unique_handle.h"

#include <oleauto.h>

#include <string>

namespace tarquel {

namespace {

// Each platform registers its own type library key and its own view of the classes; the program
// identifiers and the type library's version key are shared by both views of 64-bit Windows.
#ifdef _WIN64
constexpr SYSKIND this_platform = SYS_WIN64;
constexpr const wchar_t* this_platform_key = L"win64";
constexpr const wchar_t* other_platform_key = L"win32";
constexpr REGSAM other_view = KEY_WOW64_32KEY;
#else
constexpr SYSKIND this_platform = SYS_WIN32;
constexpr const wchar_t* this_platform_key = L"win32";
constexpr const wchar_t* other_platform_key = L"win64";
// Ignored on 32-bit Windows, where this view is the only one.
constexpr REGSAM other_view = KEY_WOW64_64KEY;
#endif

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

bool key_exists(const std::wstring& key, REGSAM view = 0) {
    unique_hkey handle;
    return ::RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | view, handle.put()) ==
           ERROR_SUCCESS;
}

// The program identifier stays while the library of the other platform still serves the class:
// that one still needs it.
LSTATUS unregister_class(const class_entry& entry) {
    const std::wstring key = L"CLSID\\" + guid_text(entry.clsid);
    const LSTATUS clsid_status = delete_tree(key);
    const LSTATUS prog_id_status = key_exists(key + L"\\InprocServer32", other_view)
                                       ? ERROR_SUCCESS
                                       : delete_tree(entry.prog_id);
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
        // Only this platform's registration goes. The interfaces' keys (which the system keeps
        // in both views alike) and the version's keys serve the other platform's library while it
        // is registered, so they go with the last one.
        const std::wstring platforms =
            L"TypeLib\\" + guid_text(LIBID_TarquelErrorLibrary) + L"\\1.0\\0\\";
        if (key_exists(platforms + this_platform_key)) {
            HRESULT hr = S_OK;
            if (key_exists(platforms + other_platform_key)) {
                const LSTATUS status = delete_tree(platforms + this_platform_key);
                hr = HRESULT_FROM_WIN32(status);
            } else {
                hr = ::UnRegisterTypeLib(LIBID_TarquelErrorLibrary, 1, 0, LOCALE_NEUTRAL,
                                         this_platform);
            }
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
        }
        return result;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

} // namespace tarquel
