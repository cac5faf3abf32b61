// The library as COM's unused-library sweep treats it: loaded by file, objects made through its
// class factory and released, DllCanUnloadNow answering yes, FreeLibrary, and then loaded and used
// again. The library-wide state (registry, diagnosis session, type library) must be gone before
// the unload and made afresh after it.
#include "TarquelErrorLibrary_h.h"

#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>

namespace {

const wchar_t project_key[] = L"Software\\Tarquel\\ErrorHandling\\UnloadTest";

std::wstring library_path() {
    wchar_t path[MAX_PATH] = {};
    ::GetEnvironmentVariableW(L"TARQUEL_DLL_WINDOWS_PATH", path, MAX_PATH);
    return path;
}

void set_setting(const wchar_t* name, const std::wstring& value) {
    ASSERT_EQ(ERROR_SUCCESS,
              ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, project_key, name, REG_SZ, value.c_str(),
                                static_cast<DWORD>((value.size() + 1) * 2)));
}

class UnloadTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        set_setting(L"Unattended", L"True");
        // A diagnosis site gives the library a diagnosis session with internet handles to release;
        // nothing listens on the discard port, so the attempt fails at once.
        set_setting(L"WebHelpURL", L"http://127.0.0.1:9/diagnose");
    }
    void TearDown() override {
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, project_key);
        ::CoUninitialize();
    }

    using get_class_object = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using can_unload_now = HRESULT(STDAPICALLTYPE*)();

    template <typename Function> Function export_of(HMODULE module, const char* name) {
        return reinterpret_cast<Function>(
            reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
    }

    // Makes an Error and an EventLogging object, handles one error, and releases everything.
    void use_library(HMODULE module) {
        const auto get_object = export_of<get_class_object>(module, "DllGetClassObject");
        const auto can_unload = export_of<can_unload_now>(module, "DllCanUnloadNow");
        ASSERT_NE(nullptr, get_object);
        ASSERT_NE(nullptr, can_unload);

        IClassFactory* factory = nullptr;
        ASSERT_EQ(S_OK,
                  get_object(CLSID_Error, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
        _Error* error = nullptr;
        ASSERT_EQ(S_OK,
                  factory->CreateInstance(nullptr, IID__Error, reinterpret_cast<void**>(&error)));
        factory->Release();
        EXPECT_EQ(S_FALSE, can_unload()) << "an object is alive";

        BSTR project = ::SysAllocString(L"UnloadTest");
        EXPECT_EQ(S_OK, error->ErrorHandlerEx(11, project, nullptr, nullptr, nullptr, 1, nullptr,
                                              nullptr, 0));
        ::SysFreeString(project);
        BSTR action = nullptr;
        EXPECT_EQ(S_OK, error->get_Action(&action));
        EXPECT_STREQ(L"Cancel", action);
        ::SysFreeString(action);

        // Late-bound as well, so that the type library is loaded for the call.
        DISPID id = 0;
        LPOLESTR name = const_cast<LPOLESTR>(L"ProjectName");
        EXPECT_EQ(S_OK, error->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id));
        error->Release();

        ASSERT_EQ(S_OK, get_object(CLSID_EventLogging, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)));
        _EventLogging* logging = nullptr;
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID__EventLogging,
                                                reinterpret_cast<void**>(&logging)));
        factory->Release();
        ITypeInfo* info = nullptr;
        EXPECT_EQ(S_OK, logging->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info));
        if (info)
            info->Release();
        logging->Release();

        EXPECT_EQ(S_OK, can_unload()) << "every object is released";
    }
};

TEST_F(UnloadTest, UnloadsAndLoadsAgain) {
    const std::wstring path = library_path();
    ASSERT_FALSE(path.empty()) << "TARQUEL_DLL_WINDOWS_PATH names the library";
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const HMODULE module = ::LoadLibraryW(path.c_str());
        ASSERT_NE(nullptr, module);
        use_library(module);
        ASSERT_TRUE(::FreeLibrary(module));
        EXPECT_EQ(nullptr, ::GetModuleHandleW(path.c_str())) << "the library is unloaded";
    }
}

} // namespace
