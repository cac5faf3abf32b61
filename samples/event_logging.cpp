// Writes an event to the Windows event log with EventLogging and formats a variable dump with
// VariableDump, through their dual interfaces, as a C++ application does. Prints each result;
// the README's examples are taken from here. Build with the header and GUIDs widl (or MIDL)
// makes from library/TarquelErrorLibrary.idl, and link ole32, oleaut32 and uuid.
#include "TarquelErrorLibrary_h.h"

#include <windows.h>

#include <cstdio>

int main() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 1;
    _EventLogging* events = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_EventLogging, nullptr, CLSCTX_INPROC_SERVER,
                                  IID__EventLogging, reinterpret_cast<void**>(&events));
    if (SUCCEEDED(hr)) {
        BSTR source = SysAllocString(L"Orders");
        events->put_EventSource(source);
        SysFreeString(source);
        // The insertion strings are a collection: its Add is called late-bound.
        IDispatch* strings = nullptr;
        events->get_InsertionStrings(&strings);
        OLECHAR* add = const_cast<OLECHAR*>(L"Add");
        DISPID add_id = 0;
        strings->GetIDsOfNames(IID_NULL, &add, 1, LOCALE_USER_DEFAULT, &add_id);
        VARIANT text;
        VariantInit(&text);
        V_VT(&text) = VT_BSTR;
        V_BSTR(&text) = SysAllocString(L"Order 4711 printed");
        DISPPARAMS arguments{&text, nullptr, 1, 0};
        strings->Invoke(add_id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &arguments, nullptr,
                        nullptr, nullptr);
        VariantClear(&text);
        // Category, identifier and type; the collection is optional (here: the one above).
        long category = 1, id = 100, type = evInformation;
        VARIANT collection;
        V_VT(&collection) = VT_DISPATCH;
        V_DISPATCH(&collection) = strings;
        EventResultEnum result = evFailure;
        hr = events->LogEventQuick(&category, &id, &type, &collection, &result);
        std::printf("LogEventQuick: 0x%08lX, %d\n", static_cast<unsigned long>(hr), result);
        strings->Release();
        events->Release();
    }

    _VariableDump* dump = nullptr;
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_VariableDump, nullptr, CLSCTX_INPROC_SERVER, IID__VariableDump,
                              reinterpret_cast<void**>(&dump));
    if (SUCCEEDED(hr)) {
        BSTR name = SysAllocString(L"Count");
        VARIANT value;
        V_VT(&value) = VT_I4;
        V_I4(&value) = 5;
        BSTR text = nullptr;
        hr = dump->Format(name, &value, &text);
        std::printf("Format: 0x%08lX, %ls", static_cast<unsigned long>(hr), text ? text : L"");
        SysFreeString(text);
        SysFreeString(name);
        dump->Release();
    }
    CoUninitialize();
    return SUCCEEDED(hr) ? 0 : 1;
}
