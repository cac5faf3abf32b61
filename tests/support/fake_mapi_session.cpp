/*
 * Runs an in-process COM server for the ProgID MAPI.Session and logs what a late-bound client does
 * with it. The fake_mapi_session constructor writes the registry keys and registers a class
 * factory; the factory creates the Session object, whose calls lead step by step to the child
 * objects. All of them hold a reference to the same fake_mapi_session, where they append calls,
 * take scripted outcomes and keep the live count. It must therefore outlive every object handed
 * out, and COM must be initialised on the thread before it is constructed.
 */
#include "tests/support/fake_mapi_session.h"

#include "tests/support/com_owners.h"
#include "winservices/unique_handle.h"

#include <oleauto.h>

#include <cwchar>
#include <string>

namespace tarquel::test {

using tarquel::unique_hkey;

namespace {

// {6A1C6E0B-3D53-4B7E-9A4F-2C5D7B1E9F01}
constexpr CLSID fake_clsid = {
    0x6a1c6e0b, 0x3d53, 0x4b7e, {0x9a, 0x4f, 0x2c, 0x5d, 0x7b, 0x1e, 0x9f, 0x01}};
// Must spell the same id as fake_clsid: the registry leads from the ProgID to this text, and COM
// then looks for a class object registered under the binary form.
constexpr wchar_t clsid_text[] = L"{6A1C6E0B-3D53-4B7E-9A4F-2C5D7B1E9F01}";

// The position in this table fixes the DISPID, which is the index plus one: Logon is 1,
// profilename is 10. Member and argument names share the table because GetIDsOfNames resolves
// both.
const wchar_t* const known_names[] = {L"Logon",      L"Logoff",      L"Outbox",       L"Messages",
                                      L"Add",        L"Recipients",  L"Send",         L"ShowDialog",
                                      L"NewSession", L"profilename", L"parentwindow", L"Subject",
                                      L"Text",       L"Name"};

// Types without a case, including by-reference variants, come out as their number, so an empty
// variant reads "<vt 0>".
std::wstring text_of(const VARIANT& value) {
    switch (value.vt) {
    case VT_BOOL:
        return value.boolVal ? L"True" : L"False";
    case VT_BSTR:
        return bstr_contents(value.bstrVal);
    case VT_I4:
        return std::to_wstring(value.lVal);
    case VT_I8:
        return std::to_wstring(value.llVal);
    default:
        return L"<vt " + std::to_wstring(value.vt) + L">";
    }
}

class fake_object final : public IDispatch {
  public:
    // Starts with no references, so whoever creates an object must call AddRef before passing it
    // on.
    fake_object(fake_mapi_session& owner, std::wstring kind)
        : owner_(owner), kind_(std::move(kind)) {
        ++owner_.live_objects;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied first because the members are gone after the delete.
        const ULONG left = --references_;
        if (left == 0) {
            --owner_.live_objects;
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Matches without regard to case and does not look at the object's kind. One unknown name
    // fails the whole request, though the other ids are still filled in.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        HRESULT result = S_OK;
        for (UINT i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            for (std::size_t k = 0; k < std::size(known_names); ++k)
                if (_wcsicmp(names[i], known_names[k]) == 0)
                    ids[i] = static_cast<DISPID>(k + 1);
            if (ids[i] == DISPID_UNKNOWN)
                result = DISP_E_UNKNOWNNAME;
        }
        return result;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* parameters,
                                     VARIANT* result, EXCEPINFO* exception, UINT*) override {
        if (member < 1 || member > static_cast<DISPID>(std::size(known_names)))
            return DISP_E_MEMBERNOTFOUND;
        const std::wstring name = known_names[member - 1];
        mapi_call call{kind_ + L"." + name, {}};
        // Automation passes arguments last first, so counting down restores the caller's order.
        // Named ones fill the lowest slots: with three arguments, one of them named, slots 2 and 1
        // are positional and slot 0 comes last with its name.
        for (UINT i = parameters->cArgs; i-- > 0;) {
            std::wstring argument;
            if (i < parameters->cNamedArgs)
                argument = known_names[parameters->rgdispidNamedArgs[i] - 1];
            call.arguments.emplace_back(argument, text_of(parameters->rgvarg[i]));
        }
        // Recorded before the outcome is chosen, so failed calls appear in the list too.
        owner_.calls.push_back(call);
        // Each call uses up one entry. With E_FAIL and 0 queued, the first call fails, the second
        // succeeds, and later ones find the queue empty and succeed.
        auto& outcomes = owner_.failures[call.member];
        if (!outcomes.empty()) {
            const HRESULT outcome = outcomes.front();
            outcomes.pop_front();
            if (outcome != 0) {
                // The scripted code travels in scode, while Invoke itself returns
                // DISP_E_EXCEPTION. The caller owns the two strings and frees them.
                if (exception) {
                    *exception = EXCEPINFO{};
                    exception->scode = outcome;
                    exception->bstrSource = ::SysAllocString(L"Collaboration Data Objects");
                    exception->bstrDescription = ::SysAllocString(L"[Collaboration Data Objects]");
                }
                return DISP_E_EXCEPTION;
            }
        }
        // Only the members tested below return an object; for others the result is left as the
        // caller set it.
        const wchar_t* child = nullptr;
        if (call.member == L"Session.Outbox")
            child = L"Outbox";
        else if (call.member == L"Outbox.Messages")
            child = L"Messages";
        else if (call.member == L"Messages.Add")
            child = L"Message";
        else if (call.member == L"Message.Recipients")
            child = L"Recipients";
        else if (call.member == L"Recipients.Add")
            child = L"Recipient";
        if (child && result) {
            result->vt = VT_DISPATCH;
            result->pdispVal = new fake_object(owner_, child);
            // This is the reference that the caller gives back by clearing the result.
            result->pdispVal->AddRef();
        }
        return S_OK;
    }

  private:
    fake_mapi_session& owner_;
    std::wstring kind_;
    ULONG references_ = 0;
};

// The single class object that COM hands to clients; every session it creates reports to the same
// owner.
class fake_factory final : public IClassFactory {
  public:
    explicit fake_factory(fake_mapi_session& owner) : owner_(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants because fake_mapi_session owns the factory and deletes it, whatever
    // references COM takes or drops.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* session = new fake_object(owner_, L"Session");
        // Holds the object during QueryInterface. The Release below then leaves the client's
        // reference alone or, if the interface was refused, destroys the object.
        session->AddRef();
        const HRESULT hr = session->QueryInterface(riid, object);
        session->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

  private:
    fake_mapi_session& owner_;
};

constexpr wchar_t program_key[] = L"Software\\Classes\\MAPI.Session";

// A null value name addresses the key's default value. The size is in bytes and includes the
// terminator: "Test MAPI session" has 17 characters, so 36 bytes are written.
void set_default_value(const std::wstring& key, const wchar_t* value) {
    unique_hkey opened;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                          opened.put(), nullptr) == ERROR_SUCCESS)
        ::RegSetValueExW(opened.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                         static_cast<DWORD>((std::wcslen(value) + 1) * sizeof(wchar_t)));
}

} // namespace

fake_mapi_session::fake_mapi_session() : factory_(new fake_factory(*this)) {
    set_default_value(program_key, L"Test MAPI session");
    set_default_value(std::wstring(program_key) + L"\\CLSID", clsid_text);
    ::CoRegisterClassObject(fake_clsid, factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                            &cookie_);
}

fake_mapi_session::~fake_mapi_session() {
    ::CoRevokeClassObject(cookie_);
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, program_key);
    // COM has let go of the factory once it is revoked, so it can be deleted now. The cast is
    // needed because IClassFactory has no virtual destructor.
    delete static_cast<fake_factory*>(factory_);
}

} // namespace tarquel::test
