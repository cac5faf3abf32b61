// A COM client that knows only the registered server: CoCreateInstance, the dual vtable and
// IDispatch by name and by DISPID.
#include "TarquelErrorLibrary_h.h"
#include "tests/support/call_site.h"
#include "tests/support/com_owners.h"
#include "tests/support/error_properties.h"
#include "tests/support/ui_driver.h"

#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <utility>

namespace {

// The projects these tests report errors for run unattended, so no dialog waits for a user.
const wchar_t* const projects[] = {L"Orders", L"First", L"Second", L"Proj"};

// Names the registry key of one project; set-up and clean-up both build it here, so what is
// written is also what is deleted.
std::wstring project_key(const wchar_t* project) {
    return std::wstring(L"Software\\Tarquel\\ErrorHandling\\") + project;
}

// Prepares the registry and COM once for the whole run, before the first test, and undoes both
// after the last. Writing under HKEY_LOCAL_MACHINE needs the rights to do so; without them the
// set-up fails.
class com_environment : public testing::Environment {
  public:
    void SetUp() override {
        for (const wchar_t* project : projects) {
            const wchar_t unattended[] = L"True";
            // Creates the key when it is not there yet. The size is in bytes and includes the
            // closing zero, 10 for "True", which sizeof gives only because unattended is an array
            // and not a pointer.
            ASSERT_EQ(ERROR_SUCCESS,
                      ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, project_key(project).c_str(),
                                        L"Unattended", REG_SZ, unattended, sizeof unattended));
        }
        // COM is initialised for this thread alone, the one that runs the tests; TearDown balances
        // it on the same thread.
        ASSERT_EQ(S_OK, ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    }
    void TearDown() override {
        ::CoUninitialize();
        // Removes the whole key with everything below it, including values that the tests did not
        // write themselves.
        for (const wchar_t* project : projects)
            ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, project_key(project).c_str());
    }
};
// Runs during static initialisation, before the tests start. GoogleTest owns the environment and
// deletes it, so nothing here may.
const auto* const environment = testing::AddGlobalTestEnvironment(new com_environment);

using tarquel::test::bstr_contents;
using tarquel::test::call_site;
using tarquel::test::com_ptr;
using tarquel::test::make_bstr;
using tarquel::test::unique_bstr;

// Makes a fresh object through the registered class. A failure is recorded with the caller's place
// but does not end the test, since ASSERT cannot be used in a function that returns a value.
com_ptr<_Error> create_error(call_site at = {}) {
    const testing::ScopedTrace trace(at.file, at.line, "created here");
    com_ptr<_Error> error;
    EXPECT_EQ(S_OK, ::CoCreateInstance(CLSID_Error, nullptr, CLSCTX_INPROC_SERVER, IID__Error,
                                       error.put_void()));
    return error;
}

// Takes the getter as a member pointer, so one helper serves every property that returns a BSTR.
std::wstring read(_Error* error, HRESULT (STDMETHODCALLTYPE _Error::*getter)(BSTR*),
                  call_site at = {}) {
    return tarquel::test::property_text(error, getter, at);
}

// Reports an error with fixed details, leaving code, project and line to the caller. With code 11,
// "Orders" and the default line, Id becomes "Orders_1.2.0_modPrint_PrintAll_120_11". The last
// argument, 0, means that no module handle is given.
void call_handler(_Error* error, long code, const wchar_t* name, long line = 120,
                  call_site at = {}) {
    const testing::ScopedTrace trace(at.file, at.line, "called here");
    const unique_bstr project = make_bstr(name), module = make_bstr(L"modPrint"),
                      routine = make_bstr(L"PrintAll"), description = make_bstr(L"Subscript"),
                      variables = make_bstr(L"x = 1"), version = make_bstr(L"1.2.0");
    EXPECT_EQ(S_OK,
              error->ErrorHandlerEx(code, project.get(), module.get(), routine.get(),
                                    description.get(), line, variables.get(), version.get(), 0));
}

TEST(VariableDumpObject, FormatsThroughTheVtable) {
    com_ptr<_VariableDump> dump;
    ASSERT_EQ(S_OK, ::CoCreateInstance(CLSID_VariableDump, nullptr, CLSCTX_INPROC_SERVER,
                                       IID__VariableDump, dump.put_void()));
    VARIANT value;
    V_VT(&value) = VT_I4;
    V_I4(&value) = 5;
    const unique_bstr name = make_bstr(L"Count");
    unique_bstr text;
    EXPECT_EQ(S_OK, dump->Format(name.get(), &value, text.put()));
    EXPECT_EQ(L"<Count>5</Count>\r\n", bstr_contents(text.get()));
    // The caller's value must come back as it was, not converted to text in place.
    EXPECT_EQ(VT_I4, V_VT(&value));
    // A null value and a null result pointer are refused separately, each with the other argument
    // valid.
    EXPECT_EQ(E_POINTER, dump->Format(name.get(), nullptr, text.put()));
    EXPECT_EQ(E_POINTER, dump->Format(name.get(), &value, nullptr));
}

TEST(ErrorObject, StartsEmpty) {
    com_ptr<_Error> error = create_error();
    for (auto getter : {&_Error::get_RootKey, &_Error::get_WebHelpURL, &_Error::get_Description,
                        &_Error::get_ErrorText, &_Error::get_Action, &_Error::get_Diagnosis,
                        &_Error::get_Arguments, &_Error::get_Program, &_Error::get_CommandLine,
                        &_Error::get_DisplayName, &_Error::get_ModuleFilename})
        EXPECT_EQ(L"", read(error.get(), getter));
    // The flag and the number below begin with values other than the expected ones, so a getter
    // that returned S_OK without writing would be noticed.
    VARIANT_BOOL flag = VARIANT_TRUE;
    EXPECT_EQ(S_OK, error->get_AllowRestart(&flag));
    EXPECT_EQ(VARIANT_FALSE, flag);
    long number = -1;
    EXPECT_EQ(S_OK, error->get_LineNumber(&number));
    EXPECT_EQ(0, number);
    EXPECT_EQ(L"____0_0", read(error.get(), &_Error::get_Id));
    EXPECT_EQ(E_POINTER, error->get_Id(nullptr));
}

TEST(ErrorObject, StoresTheDetailsAndTheCommandLine) {
    com_ptr<_Error> error = create_error();
    call_handler(error.get(), 11, L"Orders");
    EXPECT_EQ(L"Orders_1.2.0_modPrint_PrintAll_120_11", read(error.get(), &_Error::get_Id));
    EXPECT_EQ(L"Orders", read(error.get(), &_Error::get_ProjectName));
    EXPECT_EQ(L"Subscript", read(error.get(), &_Error::get_Description));
    EXPECT_EQ(L"x = 1", read(error.get(), &_Error::get_Context));

    const std::wstring program = read(error.get(), &_Error::get_Program);
    const std::wstring arguments = read(error.get(), &_Error::get_Arguments);
    EXPECT_NE(std::wstring::npos, program.find(L"com_client_tests.exe")) << program;
    // Wherever the command line is cut, the two pieces must join to the whole with no character
    // lost between them.
    EXPECT_EQ(program + arguments, read(error.get(), &_Error::get_CommandLine));

    // Negative numbers keep their sign in the Id, and the second call replaces the first call's
    // line and code.
    call_handler(error.get(), -7, L"Orders", -120);
    EXPECT_EQ(L"Orders_1.2.0_modPrint_PrintAll_-120_-7", read(error.get(), &_Error::get_Id));
}

// The failing module's handle arrives whole, through the vtable and late-bound as a LongPtr: on
// 64-bit Windows this program lies above 4 GB (its link places it there), so a handle cut to 32
// bits would name no module.
TEST(ErrorObject, TheModuleHandleReachesTheReportWhole) {
    // The test program itself plays the failing module, since its handle and path are both known
    // here.
    const HMODULE module = ::GetModuleHandleW(nullptr);
#ifdef _WIN64
    // Without this the test could pass for the wrong reason: a handle below 4 GB survives being
    // cut to 32 bits.
    ASSERT_GT(reinterpret_cast<std::uintptr_t>(module), std::uintptr_t{0xFFFFFFFF});
#endif
    wchar_t path[MAX_PATH] = {};
    ASSERT_NE(0u, ::GetModuleFileNameW(module, path, MAX_PATH));
    // The report is expected to hold the path exactly as Windows gives it, between these tags.
    const std::wstring element = std::wstring(L"<ModuleFilename>") + path + L"</ModuleFilename>";

    com_ptr<_Error> error = create_error();
    const unique_bstr project = make_bstr(L"Orders"), module_name = make_bstr(L"modPrint"),
                      routine = make_bstr(L"PrintAll"), description = make_bstr(L"Subscript"),
                      variables = make_bstr(L""), version = make_bstr(L"1.2.0");
    ASSERT_EQ(S_OK, error->ErrorHandlerEx(11, project.get(), module_name.get(), routine.get(),
                                          description.get(), 120, variables.get(), version.get(),
                                          reinterpret_cast<LONG_PTR>(module)));
    EXPECT_EQ(path, read(error.get(), &_Error::get_ModuleFilename));
    EXPECT_NE(std::wstring::npos, read(error.get(), &_Error::get_ErrorText).find(element))
        << testing::PrintToString(read(error.get(), &_Error::get_ErrorText));

    // A new object, so that the path checked at the end can only come from the late-bound call.
    com_ptr<_Error> late = create_error();
    IDispatch* dispatch = nullptr;
    // This raw pointer holds a reference of its own, released by hand after the call.
    ASSERT_EQ(S_OK, late->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
    VARIANT arguments[9];
    // IDispatch takes arguments last first, so this list runs from the version back to the
    // project. The null marks the place of the line number, which is no string.
    const BSTR texts[] = {version.get(), variables.get(),   nullptr,      description.get(),
                          routine.get(), module_name.get(), project.get()};
    // texts[i - 1] fills slots 1 to 7, because slot 0 is kept for the module handle and slot 8 for
    // the error code. The line number 120 lands in slot 3.
    for (int i = 1; i < 8; ++i) {
        if (texts[i - 1]) {
            V_VT(&arguments[i]) = VT_BSTR;
            // Borrowed from the unique_bstr owners above, so these arguments are not cleared after
            // the call; clearing would free the strings twice.
            V_BSTR(&arguments[i]) = texts[i - 1];
        } else {
            V_VT(&arguments[i]) = VT_I4;
            V_I4(&arguments[i]) = 120;
        }
    }
    V_VT(&arguments[8]) = VT_I4;
    V_I4(&arguments[8]) = 11;
#ifdef _WIN64
    // A LongPtr is 64 bits wide here, so the handle travels as VT_I8; in a 32-bit build VT_I4
    // holds all of it.
    V_VT(&arguments[0]) = VT_I8;
    V_I8(&arguments[0]) = reinterpret_cast<LONG_PTR>(module);
#else
    V_VT(&arguments[0]) = VT_I4;
    V_I4(&arguments[0]) = reinterpret_cast<LONG_PTR>(module);
#endif
    DISPPARAMS call{arguments, nullptr, 9, 0};
    // 0x6003000c is ErrorHandlerEx. All nine arguments are positional, so there are no named ones.
    EXPECT_EQ(S_OK, dispatch->Invoke(0x6003000c, IID_NULL, 0, DISPATCH_METHOD, &call, nullptr,
                                     nullptr, nullptr));
    dispatch->Release();
    EXPECT_EQ(path, read(late.get(), &_Error::get_ModuleFilename));
}

// Code 65535 sets Action to "Cancel" and stores nothing else: the text set beforehand stays, and
// neither project nor program is filled in.
TEST(ErrorObject, Number65535OnlyCancels) {
    com_ptr<_Error> error = create_error();
    const unique_bstr text = make_bstr(L"kept");
    error->put_ErrorText(text.get());
    call_handler(error.get(), 65535, L"Orders");
    EXPECT_EQ(L"Cancel", read(error.get(), &_Error::get_Action));
    EXPECT_EQ(L"kept", read(error.get(), &_Error::get_ErrorText));
    EXPECT_EQ(L"", read(error.get(), &_Error::get_ProjectName));
    EXPECT_EQ(L"", read(error.get(), &_Error::get_Program));
}

// Sets three properties by hand, then reports two errors on the same object. The details of the
// second report replace the first's, while the properties set by hand survive both.
TEST(ErrorObject, ASecondCallKeepsWhatItDoesNotSet) {
    com_ptr<_Error> error = create_error();
    const unique_bstr diagnosis = make_bstr(L"stored\r\n");
    error->put_Diagnosis(diagnosis.get());
    error->put_IsRefresh(VARIANT_TRUE);
    error->put_AllowRestart(VARIANT_TRUE);
    call_handler(error.get(), 5, L"First");
    call_handler(error.get(), 6, L"Second");
    EXPECT_EQ(L"Second", read(error.get(), &_Error::get_ProjectName));
    EXPECT_EQ(L"Second_1.2.0_modPrint_PrintAll_120_6", read(error.get(), &_Error::get_Id));
    // Without a diagnosis site nothing is read into Diagnosis and IsRefresh is left alone.
    EXPECT_EQ(L"stored\r\n", read(error.get(), &_Error::get_Diagnosis));
    // Both begin as false, so reading true shows that the getters delivered the stored values.
    VARIANT_BOOL refresh = VARIANT_FALSE, restart = VARIANT_FALSE;
    error->get_IsRefresh(&refresh);
    error->get_AllowRestart(&restart);
    EXPECT_EQ(VARIANT_TRUE, refresh);
    EXPECT_EQ(VARIANT_TRUE, restart);
    // Never set in this test: the reports themselves leave "Cancel" in an unattended project.
    EXPECT_EQ(L"Cancel", read(error.get(), &_Error::get_Action));
}

// Clients compiled against the type library carry these DISPIDs inside them, so the numbers have
// to stay as they are along with the names.
TEST(ErrorObject, DispatchesByNameAndRefusesWritesToReadOnlyMembers) {
    com_ptr<_Error> error = create_error();
    IDispatch* dispatch = error.get();
    const struct {
        const wchar_t* name;
        DISPID id;
    } members[] = {
        {L"Id", 0x68030000},     {L"ModuleFilename", 0x68030001}, {L"Arguments", 0x68030005},
        {L"action", 0x40030011}, {L"ErrorHandlerEx", 0x6003000c}, {L"AllowRestart", 0x40030018}};
    for (const auto& member : members) {
        DISPID id = 0;
        // GetIDsOfNames takes pointers to non-const text, hence the cast. "action" in lower case
        // checks that the lookup ignores case.
        LPOLESTR name = const_cast<LPOLESTR>(member.name);
        EXPECT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id)) << member.name;
        EXPECT_EQ(member.id, id) << member.name;
    }

    VARIANT value;
    V_VT(&value) = VT_BSTR;
    V_BSTR(&value) = ::SysAllocString(L"Restart");
    // A property put must pass its new value as a named argument with this DISPID, so the counts
    // below are one argument, one of them named.
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS parameters{&value, &put, 1, 1};
    EXPECT_EQ(S_OK, dispatch->Invoke(0x40030011, IID_NULL, 0, DISPATCH_PROPERTYPUT, &parameters,
                                     nullptr, nullptr, nullptr));
    // The same parameters that just succeeded for Action must fail here; the first two numbers are
    // Id and ModuleFilename from the table above.
    for (DISPID read_only : {0x68030000, 0x68030001, 0x68030004})
        EXPECT_NE(S_OK, dispatch->Invoke(read_only, IID_NULL, 0, DISPATCH_PROPERTYPUT, &parameters,
                                         nullptr, nullptr, nullptr));
    ::VariantClear(&value);
    // Still "Restart", so none of the refused writes reached Action by mistake.
    EXPECT_EQ(L"Restart", read(error.get(), &_Error::get_Action));
    const unique_bstr empty = make_bstr(L"");
    error->put_Action(empty.get());

    // ErrorHandlerEx without its optional module handle, by DISPID.
    VARIANT arguments[8];
    // Last argument first again, but starting with the version, as the module handle is left out.
    // The nulls stand for the line number in slot 2 and the error code in slot 7.
    const wchar_t* texts[] = {L"1.0", L"", nullptr, L"why", L"Proc", L"Mod", L"Proj", nullptr};
    for (int i = 0; i < 8; ++i) {
        if (texts[i]) {
            V_VT(&arguments[i]) = VT_BSTR;
            V_BSTR(&arguments[i]) = ::SysAllocString(texts[i]);
        } else {
            V_VT(&arguments[i]) = VT_I4;
            V_I4(&arguments[i]) = i == 2 ? 42 : 9;
        }
    }
    DISPPARAMS call{arguments, nullptr, 8, 0};
    EXPECT_EQ(S_OK, dispatch->Invoke(0x6003000c, IID_NULL, 0, DISPATCH_METHOD, &call, nullptr,
                                     nullptr, nullptr));
    for (VARIANT& argument : arguments)
        ::VariantClear(&argument);
    EXPECT_EQ(L"Proj_1.0_Mod_Proc_42_9", read(error.get(), &_Error::get_Id));
    // Leaving the handle out must act like passing none: no module is named.
    EXPECT_EQ(L"", read(error.get(), &_Error::get_ModuleFilename));
}

TEST(ErrorObject, SupportsErrorInfo) {
    com_ptr<_Error> error = create_error();
    com_ptr<ISupportErrorInfo> support;
    ASSERT_EQ(S_OK, error->QueryInterface(IID_ISupportErrorInfo, support.put_void()));
    // Automation clients ask this before they read the thread's error info, so a refusal would
    // cost them the description.
    EXPECT_EQ(S_OK, support->InterfaceSupportsErrorInfo(IID__Error));
}

// Answers the library's "Application Error" box from another thread and keeps its text.
class error_box_answerer {
  public:
    // The box holds up the call that shows it until someone answers, so the answer has to come
    // from a second thread. If no box appears in time, text stays empty and the test's search in
    // it fails.
    error_box_answerer()
        : thread_([this] {
              if (HWND box = tarquel::test::wait_for_window(L"Application Error", 20000)) {
                  text = tarquel::test::message_text(box);
                  tarquel::test::press_button(box, IDOK);
              }
          }) {}
    ~error_box_answerer() { finish(); }
    // Has to be called before text is read, since the other thread writes it until it ends. A
    // second call, such as the destructor's, does nothing because the thread is no longer
    // joinable.
    void finish() {
        if (thread_.joinable())
            thread_.join();
    }
    std::wstring text;

  private:
    // Declared after text on purpose of order: members are built in turn, and the thread may write
    // text as soon as it starts.
    std::thread thread_;
};

TEST(ErrorMapping, ATrappedFailureArrivesAs65535WithItsMessageShown) {
    com_ptr<_EventLogging> log;
    ASSERT_EQ(S_OK, ::CoCreateInstance(CLSID_EventLogging, nullptr, CLSCTX_INPROC_SERVER,
                                       IID__EventLogging, log.put_void()));
    // 70000 does not fit in 16 bits; setting it is accepted, and the failure shows only in
    // LogEvent, as "Overflow (6)".
    log->put_EventType(static_cast<EventTypeEnum>(70000));

    // Started before LogEvent, which does not return until its box has been answered.
    error_box_answerer answerer;
    EventResultEnum result = evSucess;
    // 0x800AFFFF carries 65535 in its low 16 bits: the caller gets this number, while the real
    // one, 6, appears only in the box.
    EXPECT_EQ(static_cast<HRESULT>(0x800AFFFF), log->LogEvent(&result));
    answerer.finish();
    EXPECT_NE(std::wstring::npos, answerer.text.find(L"Procedure: LogEvent")) << answerer.text;
    EXPECT_NE(std::wstring::npos, answerer.text.find(L"Overflow (6)")) << answerer.text;

    // An error info object must be there, but with source and description empty.
    IErrorInfo* info = nullptr;
    ASSERT_EQ(S_OK, ::GetErrorInfo(0, &info));
    unique_bstr source, description;
    info->GetSource(source.put());
    info->GetDescription(description.put());
    info->Release();
    EXPECT_EQ(L"", bstr_contents(source.get()));
    EXPECT_EQ(L"", bstr_contents(description.get()));

    // Late-bound callers get the same number in EXCEPINFO.
    error_box_answerer second;
    // Zeroed first, so the strings freed at the end are null wherever Invoke did not set them, and
    // SysFreeString accepts null.
    EXCEPINFO exception{};
    VARIANT returned;
    ::VariantInit(&returned);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Invoke itself reports only that an exception happened; the number is in scode.
    EXPECT_EQ(DISP_E_EXCEPTION, log->Invoke(0x60030000, IID_NULL, 0, DISPATCH_METHOD, &none,
                                            &returned, &exception, nullptr));
    second.finish();
    EXPECT_EQ(static_cast<HRESULT>(0x800AFFFF), exception.scode);
    ::SysFreeString(exception.bstrSource);
    ::SysFreeString(exception.bstrDescription);
    ::SysFreeString(exception.bstrHelpFile);
}

// The server counts for the whole DLL, so an object still held from an earlier test would make
// these checks fail.
TEST(Server, CanUnloadOnlyWithoutObjectsOrLocks) {
    HMODULE library = ::GetModuleHandleW(L"TarquelErrorLibrary.dll");
    com_ptr<_Error> error = create_error();
    // When this test runs alone, the DLL may be loaded only by create_error, so the handle is
    // looked up again.
    if (!library)
        library = ::GetModuleHandleW(L"TarquelErrorLibrary.dll");
    ASSERT_NE(nullptr, library);
    using can_unload_now = HRESULT(STDAPICALLTYPE*)();
    auto can_unload = reinterpret_cast<can_unload_now>(
        reinterpret_cast<void*>(::GetProcAddress(library, "DllCanUnloadNow")));
    ASSERT_NE(nullptr, can_unload);
    EXPECT_EQ(S_FALSE, can_unload());
    // Releasing the only object must be enough to change the answer.
    error.reset();
    EXPECT_EQ(S_OK, can_unload());

    com_ptr<IClassFactory> factory;
    ASSERT_EQ(S_OK, ::CoGetClassObject(CLSID_Error, CLSCTX_INPROC_SERVER, nullptr,
                                       IID_IClassFactory, factory.put_void()));
    factory->LockServer(TRUE);
    // The lock has to outlast the factory it was set through, so unloading is still refused.
    factory.reset();
    EXPECT_EQ(S_FALSE, can_unload());
    // A newly fetched factory takes the lock off, which works only because locks are counted for
    // the server and not for each pointer.
    ASSERT_EQ(S_OK, ::CoGetClassObject(CLSID_Error, CLSCTX_INPROC_SERVER, nullptr,
                                       IID_IClassFactory, factory.put_void()));
    factory->LockServer(FALSE);
    factory.reset();
    EXPECT_EQ(S_OK, can_unload());
}

} // namespace
