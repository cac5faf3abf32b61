// The library as COM's unused-library sweep treats it: loaded by file, objects made through its
// class factory and released, DllCanUnloadNow answering yes, FreeLibrary, and then loaded and used
// again. The library-wide state (registry, diagnosis session, type library) must be gone before
// the unload and made afresh after it.
#include "TarquelErrorLibrary_h.h"
#include "tests/support/call_site.h"
#include "tests/support/com_owners.h"
#include "tests/support/environment.h"
#include "tests/support/exception_filters.h"

#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tarquel::test;

const wchar_t project_key[] = L"Software\\Tarquel\\ErrorHandling\\UnloadTest";

std::wstring library_path() { return environment(L"TARQUEL_DLL_WINDOWS_PATH"); }

// The caller asserts that the setting was written.
[[nodiscard]] bool set_setting(const wchar_t* name, const std::wstring& value) {
    return ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, project_key, name, REG_SZ, value.c_str(),
                             static_cast<DWORD>((value.size() + 1) * 2)) == ERROR_SUCCESS;
}

class UnloadTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        ASSERT_TRUE(set_setting(L"Unattended", L"True"));
        // A diagnosis site gives the library a diagnosis session with internet handles to release;
        // nothing listens on the discard port, so the attempt fails at once.
        ASSERT_TRUE(set_setting(L"WebHelpURL", L"http://127.0.0.1:9/diagnose"));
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

    // Makes an Error and an EventLogging object, handles one error, and releases everything;
    // the caller asserts that the library could be used.
    [[nodiscard]] testing::AssertionResult use_library(HMODULE module) {
        const auto get_object = export_of<get_class_object>(module, "DllGetClassObject");
        const auto can_unload = export_of<can_unload_now>(module, "DllCanUnloadNow");
        if (!get_object || !can_unload)
            return testing::AssertionFailure() << "the library exports its class objects";

        com_ptr<IClassFactory> factory;
        if (get_object(CLSID_Error, IID_IClassFactory, factory.put_void()) != S_OK)
            return testing::AssertionFailure() << "no class object for Error";
        com_ptr<_Error> error;
        if (factory->CreateInstance(nullptr, IID__Error, error.put_void()) != S_OK)
            return testing::AssertionFailure() << "no Error object";
        factory.reset();
        EXPECT_EQ(S_FALSE, can_unload()) << "an object is alive";

        EXPECT_EQ(S_OK, error->ErrorHandlerEx(11, make_bstr(L"UnloadTest").get(), nullptr, nullptr,
                                              nullptr, 1, nullptr, nullptr, 0));
        unique_bstr action;
        EXPECT_EQ(S_OK, error->get_Action(action.put()));
        EXPECT_STREQ(L"Cancel", action.get());

        // Late-bound as well, so that the type library is loaded for the call.
        DISPID id = 0;
        LPOLESTR name = const_cast<LPOLESTR>(L"ProjectName");
        EXPECT_EQ(S_OK, error->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id));
        error.reset();

        if (get_object(CLSID_EventLogging, IID_IClassFactory, factory.put_void()) != S_OK)
            return testing::AssertionFailure() << "no class object for EventLogging";
        com_ptr<_EventLogging> logging;
        if (factory->CreateInstance(nullptr, IID__EventLogging, logging.put_void()) != S_OK)
            return testing::AssertionFailure() << "no EventLogging object";
        factory.reset();
        com_ptr<ITypeInfo> info;
        EXPECT_EQ(S_OK, logging->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put()));
        info.reset();
        logging.reset();

        EXPECT_EQ(S_OK, can_unload()) << "every object is released";
        return testing::AssertionSuccess();
    }
};

LPTOP_LEVEL_EXCEPTION_FILTER replaced_filter = nullptr;

// A host's filter that hands faults on to the one it replaced.
LONG WINAPI chaining_filter(EXCEPTION_POINTERS* info) {
    return replaced_filter ? replaced_filter(info) : EXCEPTION_CONTINUE_SEARCH;
}

// A host that installs its own filter over the library's and keeps the library's as the one to
// call next: the library must not be unloaded while that filter is installed, and may be once the
// host has put the library's back.
TEST_F(UnloadTest, StaysLoadedWhileAHostFilterChainsToItsFilter) {
    const std::wstring path = library_path();
    ASSERT_FALSE(path.empty()) << "TARQUEL_DLL_WINDOWS_PATH names the library";
    const LPTOP_LEVEL_EXCEPTION_FILTER before = installed_filter();
    const HMODULE module = ::LoadLibraryW(path.c_str());
    ASSERT_NE(nullptr, module);
    const auto can_unload = export_of<can_unload_now>(module, "DllCanUnloadNow");
    const auto get_object = export_of<get_class_object>(module, "DllGetClassObject");
    // The library installs its filter when it is first asked for a class.
    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, get_object(CLSID_Error, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    factory->Release();
    ASSERT_NE(before, installed_filter());

    replaced_filter = ::SetUnhandledExceptionFilter(chaining_filter);
    HMODULE owner = nullptr;
    ASSERT_TRUE(::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                     reinterpret_cast<LPCWSTR>(replaced_filter), &owner));
    EXPECT_EQ(module, owner) << "the filter replaced is the library's";
    EXPECT_EQ(S_FALSE, can_unload()) << "no object is alive, but the chain needs the library";
    EXPECT_EQ(S_FALSE, can_unload()) << "asked again";
    EXPECT_EQ(&chaining_filter, installed_filter()) << "the host's filter stays";

    // The host takes its filter out again, putting back the one it replaced.
    ::SetUnhandledExceptionFilter(replaced_filter);
    replaced_filter = nullptr;
    EXPECT_EQ(S_OK, can_unload());
    EXPECT_EQ(before, installed_filter()) << "the filter from before the library is back";
    ASSERT_TRUE(::FreeLibrary(module));
    EXPECT_EQ(nullptr, ::GetModuleHandleW(path.c_str())) << "the library is unloaded";
}

TEST_F(UnloadTest, UnloadsAndLoadsAgain) {
    const std::wstring path = library_path();
    ASSERT_FALSE(path.empty()) << "TARQUEL_DLL_WINDOWS_PATH names the library";
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const HMODULE module = ::LoadLibraryW(path.c_str());
        ASSERT_NE(nullptr, module);
        ASSERT_TRUE(use_library(module));
        ASSERT_TRUE(::FreeLibrary(module));
        EXPECT_EQ(nullptr, ::GetModuleHandleW(path.c_str())) << "the library is unloaded";
    }
}

} // namespace
