#pragma once
// Runs VBScript text in process with the system's script engine, with objects of the test made
// visible to the script under names, so that late-bound behaviour (For Each, default members)
// is checked against a real script client without registering anything.
#include "winservices/unique_handle.h"

#include <activscp.h>

#include <string>
#include <utility>
#include <vector>

namespace tarquel::test {

using named_object = std::pair<std::wstring, IDispatch*>;

// IActiveScriptParse of this platform's engine (its 64-bit form takes pointer-sized source
// cookies and has an identifier of its own); the toolchain's uuid library lacks both.
#ifdef _WIN64
inline constexpr IID script_parse_iid = {
    0xc7ef7658, 0xe1ee, 0x480e, {0x97, 0xea, 0xd5, 0x2c, 0xb4, 0xd7, 0x6d, 0x17}};
#else
inline constexpr IID script_parse_iid = {
    0xbb1a2ae2, 0xa4f9, 0x11cf, {0x8f, 0x20, 0x00, 0x80, 0x5f, 0x2c, 0xd0, 0x64}};
#endif

class vbscript_site final : public IActiveScriptSite {
  public:
    explicit vbscript_site(const std::vector<named_object>& objects) : objects_(objects) {}
    std::wstring error; // the first script error, with its line, or empty

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IActiveScriptSite) {
            *object = static_cast<IActiveScriptSite*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the stack of run_vbscript, longer than the engine that refers to it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetLCID(LCID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item,
                                          ITypeInfo** info) override {
        if (info)
            *info = nullptr;
        if (item)
            *item = nullptr;
        for (const auto& [object_name, object] : objects_) {
            if (object_name != name)
                continue;
            if ((mask & SCRIPTINFO_IUNKNOWN) && item) {
                *item = object;
                object->AddRef();
            }
            return S_OK;
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError* script_error) override {
        EXCEPINFO exception{};
        DWORD context = 0;
        ULONG line = 0;
        LONG column = 0;
        script_error->GetExceptionInfo(&exception);
        script_error->GetSourcePosition(&context, &line, &column);
        const unique_bstr source(exception.bstrSource);
        const unique_bstr description(exception.bstrDescription);
        const unique_bstr help(exception.bstrHelpFile);
        if (error.empty())
            error = L"line " + std::to_wstring(line + 1) + L": " +
                    (description.get() ? description.get() : L"script error");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnEnterScript() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnLeaveScript() override { return S_OK; }

  private:
    const std::vector<named_object>& objects_;
};

// Runs `code`; returns the first script error ("line n: description") or, when the script ran
// through, an empty text.
inline std::wstring run_vbscript(const std::wstring& code,
                                 const std::vector<named_object>& objects) {
    const HRESULT initialized = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::wstring outcome;
    {
        vbscript_site site(objects);
        CLSID engine_class{};
        com_ptr<IActiveScript> engine;
        com_ptr<IActiveScriptParse> parser;
        if (FAILED(::CLSIDFromProgID(L"VBScript", &engine_class)) ||
            FAILED(::CoCreateInstance(engine_class, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IActiveScript, engine.put_void())) ||
            FAILED(engine->QueryInterface(script_parse_iid, parser.put_void())) ||
            FAILED(engine->SetScriptSite(&site)) || FAILED(parser->InitNew())) {
            outcome = L"no VBScript engine";
        } else {
            for (const auto& object : objects)
                engine->AddNamedItem(object.first.c_str(), SCRIPTITEM_ISVISIBLE);
            engine->SetScriptState(SCRIPTSTATE_CONNECTED);
            EXCEPINFO exception{};
            const HRESULT ran = parser->ParseScriptText(code.c_str(), nullptr, nullptr, nullptr, 0,
                                                        0, 0, nullptr, &exception);
            outcome = site.error;
            if (outcome.empty() && FAILED(ran))
                outcome = L"the script failed";
            engine->Close();
        }
    }
    if (SUCCEEDED(initialized))
        ::CoUninitialize();
    return outcome;
}

} // namespace tarquel::test
