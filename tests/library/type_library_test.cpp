// The registered type library against the published interface: member order, DISPIDs, kinds,
// types, help strings and the optional argument's default.
#include "TarquelErrorLibrary_h.h"
#include "tests/support/call_site.h"

#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The module handle of ErrorHandlerEx is pointer-sized: a LongPtr.
#ifdef _WIN64
constexpr VARTYPE handle_type = VT_I8;
// Compared with the syskind in the loaded library's attributes, so a 64-bit build of the tests
// accepts only a type library marked for 64-bit Windows.
constexpr SYSKIND this_platform = SYS_WIN64;
// The last part of the registry path under TypeLib. It must change together with the two constants
// above, since all three describe the same build.
const wchar_t* const this_platform_key = L"win64";
#else
constexpr VARTYPE handle_type = VT_I4;
constexpr SYSKIND this_platform = SYS_WIN32;
const wchar_t* const this_platform_key = L"win32";
#endif

// One accessor or method, not one property: a read-write property gives two of these, with the
// same name and id and a different kind.
struct member {
    std::wstring name;
    MEMBERID id;
    INVOKEKIND kind;
    VARTYPE type; // of the property value, or of the retval; VT_EMPTY for none
    std::wstring help;
};

// Each test gets its own fixture, so the library is loaded and released once per test and flags
// starts at 0 every time.
class TypeLibraryTest : public testing::Test {
  protected:
    void SetUp() override {
        // The library is found through the registry, so it must be registered before these tests
        // run. A failed assertion here skips the test body.
        ASSERT_EQ(S_OK, ::LoadRegTypeLib(LIBID_TarquelErrorLibrary, 1, 0, 0, &library));
    }
    void TearDown() override {
        // TearDown runs even when SetUp failed, and the pointer is then still null.
        if (library)
            library->Release();
    }

    // The vtable members that a dual interface adds to IDispatch.
    std::vector<member> members_of(REFIID iid, tarquel::test::call_site at = {}) {
        // Adds the calling test's file and line to every failure reported while this helper runs.
        const testing::ScopedTrace trace(at.file, at.line, "read here");
        ITypeInfo* dispatch_info = nullptr;
        EXPECT_EQ(S_OK, library->GetTypeInfoOfGuid(iid, &dispatch_info));
        HREFTYPE vtable_ref = 0;
        ITypeInfo* info = nullptr;
        // For a dual interface the lookup by GUID gives the dispatch view. Index -1 asks for its
        // other half, the vtable interface, which lists only the functions it adds itself and
        // keeps each retval as a real last parameter. The type detection below depends on both.
        EXPECT_EQ(S_OK, dispatch_info->GetRefTypeOfImplType(-1, &vtable_ref));
        EXPECT_EQ(S_OK, dispatch_info->GetRefTypeInfo(vtable_ref, &info));
        dispatch_info->Release();
        TYPEATTR* attributes = nullptr;
        info->GetTypeAttr(&attributes);
        // The attributes belong to the type info and are gone after ReleaseTypeAttr, so the flags
        // and the count are copied out first.
        flags = attributes->wTypeFlags;
        const WORD count = attributes->cFuncs;
        info->ReleaseTypeAttr(attributes);

        std::vector<member> result;
        // The index follows the order of declaration, so the position in the result is itself part
        // of what the tests check.
        for (WORD i = 0; i < count; ++i) {
            FUNCDESC* function = nullptr;
            info->GetFuncDesc(i, &function);
            BSTR name = nullptr, help = nullptr;
            info->GetDocumentation(function->memid, &name, &help, nullptr, nullptr);
            VARTYPE type = VT_EMPTY;
            // A put takes its value as the first parameter. A get or a method returns its value
            // through a last parameter marked as the retval, which is a pointer, so the type
            // wanted is the one pointed to: a getter with a single BSTR* parameter gives VT_BSTR,
            // not VT_PTR. A method without a retval keeps VT_EMPTY.
            if (function->invkind == INVOKE_PROPERTYPUT ||
                function->invkind == INVOKE_PROPERTYPUTREF)
                type = function->lprgelemdescParam[0].tdesc.vt;
            else if (function->cParams > 0 &&
                     (function->lprgelemdescParam[function->cParams - 1].paramdesc.wParamFlags &
                      PARAMFLAG_FRETVAL))
                type = function->lprgelemdescParam[function->cParams - 1].tdesc.lptdesc->vt;
            // The texts are copied into the member before the BSTRs are freed. A null BSTR, as for
            // a member with no help string, becomes an empty text, because a wstring cannot be
            // built from null.
            result.push_back(
                {name ? name : L"", function->memid, function->invkind, type, help ? help : L""});
            ::SysFreeString(name);
            ::SysFreeString(help);
            // The parameter descriptions read above live inside this descriptor, so it is released
            // only after the type has been taken.
            info->ReleaseFuncDesc(function);
        }
        info->Release();
        return result;
    }

    ITypeLib* library = nullptr;
    // The type flags of the interface that members_of read last; 0 until it has been called.
    WORD flags = 0;
};

// The members one for one; the caller asserts first that their number is the expected one.
void expect_members(const std::vector<member>& expected, const std::vector<member>& actual,
                    tarquel::test::call_site at = {}) {
    const testing::ScopedTrace trace(at.file, at.line, "the members compared here");
    // Stopping at the shorter list keeps the indexing in range, but it also passes over surplus
    // members, which is why callers must compare the sizes first.
    for (std::size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
        // The checks do not stop at the first difference, so the position and expected name tell
        // which member each failure belongs to.
        SCOPED_TRACE(testing::Message()
                     << "member " << i << " " << testing::PrintToString(expected[i].name));
        EXPECT_EQ(expected[i].name, actual[i].name);
        EXPECT_EQ(expected[i].id, actual[i].id);
        EXPECT_EQ(expected[i].kind, actual[i].kind);
        EXPECT_EQ(expected[i].type, actual[i].type);
        EXPECT_EQ(expected[i].help, actual[i].help);
    }
}

TEST_F(TypeLibraryTest, LibraryIdentity) {
    BSTR name = nullptr, help = nullptr;
    // Member id -1 asks for the documentation of the library itself instead of one of its types.
    ASSERT_EQ(S_OK, library->GetDocumentation(-1, &name, &help, nullptr, nullptr));
    EXPECT_STREQ(L"TarquelErrorLibrary", name);
    EXPECT_STREQ(L"Tarquel Error Handling Objects", help);
    ::SysFreeString(name);
    ::SysFreeString(help);
    TLIBATTR* attributes = nullptr;
    library->GetLibAttr(&attributes);
    EXPECT_EQ(1, attributes->wMajorVerNum);
    EXPECT_EQ(0, attributes->wMinorVerNum);
    EXPECT_EQ(this_platform, attributes->syskind);
    library->ReleaseTLibAttr(attributes);
}

// Registered under this platform's own key, naming the library that this platform's programs
// load; the other platform's registration, if any, is its own business.
TEST_F(TypeLibraryTest, RegisteredUnderThisPlatformsKey) {
    // The object is made only to have COM load the library, so that its module can be found by
    // name below.
    IUnknown* object = nullptr;
    ASSERT_EQ(S_OK, ::CoCreateInstance(CLSID_Error, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                       reinterpret_cast<void**>(&object)));
    wchar_t loaded[MAX_PATH] = {};
    ::GetModuleFileNameW(::GetModuleHandleW(L"TarquelErrorLibrary.dll"), loaded, MAX_PATH);
    // Released only after the path has been read, since the living object is what keeps the module
    // loaded.
    object->Release();
    // Below the library's GUID come the version, 1.0, and the locale, 0, the same values that
    // SetUp passes to LoadRegTypeLib.
    const std::wstring key = std::wstring(L"TypeLib\\{DCF3438C-DCA3-4307-9768-29033A1CBECE}"
                                          L"\\1.0\\0\\") +
                             this_platform_key;
    wchar_t registered[MAX_PATH] = {};
    // The size is in bytes, not characters: 260 characters of two bytes each make 520.
    DWORD size = sizeof registered;
    ASSERT_EQ(ERROR_SUCCESS, ::RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ,
                                            nullptr, registered, &size));
    // The registered path may carry the long-path prefix.
    std::wstring path = registered;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The prefix is four characters long once the escapes are resolved.
    if (path.rfind(L"\\\\?\\", 0) == 0)
        path.erase(0, 4);
    // Compared without regard to case, since Windows paths may differ in case and still name the
    // same file.
    EXPECT_EQ(0, ::lstrcmpiW(loaded, path.c_str())) << testing::PrintToString(path);
}

TEST_F(TypeLibraryTest, ErrorInterfaceInItsPublishedOrder) {
    // The read-write properties whose ids follow one another without a gap. The order of the rows
    // sets both the expected vtable position and the id, so a row moved or inserted shifts every
    // one after it.
    const struct {
        const wchar_t* name;
        VARTYPE type;
    } properties[] = {
        {L"RootKey", VT_BSTR},         {L"Unattended", VT_BOOL},       {L"WebHelpURL", VT_BSTR},
        {L"NotificationURL", VT_BSTR}, {L"ManufacturerName", VT_BSTR}, {L"ProjectName", VT_BSTR},
        {L"Component", VT_BSTR},       {L"Description", VT_BSTR},      {L"Version", VT_BSTR},
        {L"Module", VT_BSTR},          {L"Routine", VT_BSTR},          {L"LineNumber", VT_I4},
        {L"Location", VT_BSTR},        {L"Locals", VT_BSTR},           {L"ErrorNumber", VT_I4},
        {L"ErrorText", VT_BSTR},       {L"Diagnosis", VT_BSTR},        {L"Action", VT_BSTR},
        {L"Context", VT_BSTR},         {L"NewDiagnosis", VT_BOOL},     {L"IsRefresh", VT_BOOL},
    };
    std::vector<member> expected;
    // The 21 properties take the ids 0x40030000 to 0x40030014, and each gives two members, 42 in
    // all.
    MEMBERID id = 0x40030000;
    for (const auto& property : properties) {
        expected.push_back({property.name, id, INVOKE_PROPERTYGET, property.type, L""});
        expected.push_back({property.name, id, INVOKE_PROPERTYPUT, property.type, L""});
        // Advanced once per property, because the get and the put share one id.
        ++id;
    }
    // Kept out of the table because its id does not follow on: 0x40030015 to 0x40030017 are
    // skipped.
    expected.push_back({L"AllowRestart", 0x40030018, INVOKE_PROPERTYGET, VT_BOOL, L""});
    expected.push_back({L"AllowRestart", 0x40030018, INVOKE_PROPERTYPUT, VT_BOOL, L""});
    // From here the ids run downwards, from 0x68030005 to 0x68030001, while the vtable goes on
    // upwards. Position and id are independent, and both are checked.
    expected.push_back({L"Arguments", 0x68030005, INVOKE_PROPERTYGET, VT_BSTR,
                        L"Returns the arguments portion of the command line"});
    expected.push_back({L"Program", 0x68030004, INVOKE_PROPERTYGET, VT_BSTR,
                        L"Returns the program portion of the command line"});
    expected.push_back({L"CommandLine", 0x68030003, INVOKE_PROPERTYGET, VT_BSTR,
                        L"Returns the complete command line"});
    expected.push_back({L"DisplayName", 0x68030002, INVOKE_PROPERTYGET, VT_BSTR,
                        L"Returns the suggested display name"});
    expected.push_back({L"ModuleFilename", 0x68030001, INVOKE_PROPERTYGET, VT_BSTR,
                        L"Returns the filename of the module causing the error"});
    // Neither method has a retval, hence VT_EMPTY.
    expected.push_back({L"ErrorHandler", 0x6003000b, INVOKE_FUNC, VT_EMPTY, L""});
    expected.push_back({L"ErrorHandlerEx", 0x6003000c, INVOKE_FUNC, VT_EMPTY, L""});
    // The last of 52 members, although its id is the lowest of the 0x6803 group.
    expected.push_back({L"Id", 0x68030000, INVOKE_PROPERTYGET, VT_BSTR, L""});

    // This call also fills flags, so it has to come before the three flag checks.
    const std::vector<member> actual = members_of(IID__Error);
    EXPECT_TRUE(flags & TYPEFLAG_FHIDDEN);
    EXPECT_TRUE(flags & TYPEFLAG_FDUAL);
    EXPECT_TRUE(flags & TYPEFLAG_FNONEXTENSIBLE);
    ASSERT_EQ(expected.size(), actual.size());
    expect_members(expected, actual);
}

TEST_F(TypeLibraryTest, ErrorHandlerExArgumentsAndOptionalHandle) {
    ITypeInfo* info = nullptr;
    ASSERT_EQ(S_OK, library->GetTypeInfoOfGuid(IID__Error, &info));
    DISPID id = 0;
    // GetIDsOfNames takes its names as non-const pointers but only reads them, so the cast is
    // harmless.
    LPOLESTR name = const_cast<LPOLESTR>(L"ErrorHandlerEx");
    ASSERT_EQ(S_OK, info->GetIDsOfNames(&name, 1, &id));
    HREFTYPE vtable_ref = 0;
    ITypeInfo* vtable = nullptr;
    // The same step from the dispatch view to the vtable view as in members_of, done here because
    // the parameter descriptions are needed in full.
    info->GetRefTypeOfImplType(-1, &vtable_ref);
    info->GetRefTypeInfo(vtable_ref, &vtable);
    info->Release();
    TYPEATTR* attributes = nullptr;
    vtable->GetTypeAttr(&attributes);
    const WORD count = attributes->cFuncs;
    vtable->ReleaseTypeAttr(attributes);
    bool found = false;
    for (WORD i = 0; i < count; ++i) {
        FUNCDESC* function = nullptr;
        vtable->GetFuncDesc(i, &function);
        // The method is found by its id, not its position, so this test does not depend on the
        // vtable order.
        if (function->memid == 0x6003000c) {
            found = true;
            const VARTYPE types[] = {VT_I4, VT_BSTR, VT_BSTR, VT_BSTR,    VT_BSTR,
                                     VT_I4, VT_BSTR, VT_BSTR, handle_type};
            // Stops the test on a different count, because the loop and the handle check below
            // index up to parameter 8.
            ASSERT_EQ(9, function->cParams);
            for (int p = 0; p < 9; ++p) {
                const ELEMDESC& parameter = function->lprgelemdescParam[p];
                EXPECT_EQ(types[p], parameter.tdesc.vt) << p;
                EXPECT_TRUE(parameter.paramdesc.wParamFlags & PARAMFLAG_FIN) << p;
                EXPECT_FALSE(parameter.paramdesc.wParamFlags & PARAMFLAG_FOUT) << p;
            }
            // The ninth and last parameter, the optional module handle.
            const PARAMDESC& handle = function->lprgelemdescParam[8].paramdesc;
            EXPECT_TRUE(handle.wParamFlags & PARAMFLAG_FOPT);
            // Must hold before the next line, since pparamdescex is only meaningful when this flag
            // is set.
            ASSERT_TRUE(handle.wParamFlags & PARAMFLAG_FHASDEFAULT);
            const VARIANT& default_value = handle.pparamdescex->varDefaultValue;
            // The default has to carry the parameter's own type, which also decides the VARIANT
            // field to read: eight bytes on 64-bit Windows, four on 32-bit.
            EXPECT_EQ(handle_type, V_VT(&default_value));
#ifdef _WIN64
            EXPECT_EQ(0, V_I8(&default_value));
#else
            EXPECT_EQ(0, V_I4(&default_value));
#endif
        }
        vtable->ReleaseFuncDesc(function);
    }
    vtable->Release();
    // Without this check a missing method would pass, as none of the checks in the loop would run.
    EXPECT_TRUE(found);
}

TEST_F(TypeLibraryTest, EventLoggingInterfaceAndEnums) {
    // InsertionStrings holds an object and is therefore set by reference, so its second accessor
    // is a PROPERTYPUTREF. VT_USERDEFINED marks a type the library defines itself; only that kind
    // is compared here, not which type it is.
    const std::vector<member> expected = {
        {L"InsertionStrings", 0x40030000, INVOKE_PROPERTYGET, VT_DISPATCH,
         L"Insertion String Collection"},
        {L"InsertionStrings", 0x40030000, INVOKE_PROPERTYPUTREF, VT_DISPATCH,
         L"Insertion String Collection"},
        {L"EventType", 0x40030001, INVOKE_PROPERTYGET, VT_USERDEFINED, L"Event Type"},
        {L"EventType", 0x40030001, INVOKE_PROPERTYPUT, VT_USERDEFINED, L"Event Type"},
        {L"EventSource", 0x40030002, INVOKE_PROPERTYGET, VT_BSTR, L"Event Source"},
        {L"EventSource", 0x40030002, INVOKE_PROPERTYPUT, VT_BSTR, L"Event Source"},
        {L"EventCategory", 0x40030003, INVOKE_PROPERTYGET, VT_I4, L"Event Category"},
        {L"EventCategory", 0x40030003, INVOKE_PROPERTYPUT, VT_I4, L"Event Category"},
        {L"EventID", 0x40030004, INVOKE_PROPERTYGET, VT_I4, L"Event ID"},
        {L"EventID", 0x40030004, INVOKE_PROPERTYPUT, VT_I4, L"Event ID"},
        {L"Data", 0x40030005, INVOKE_PROPERTYGET, VT_BSTR, L"Event data"},
        {L"Data", 0x40030005, INVOKE_PROPERTYPUT, VT_BSTR, L"Event data"},
        {L"LogEvent", 0x60030000, INVOKE_FUNC, VT_USERDEFINED,
         L"Log an event using current properties"},
        {L"LogEventQuick", 0x60030001, INVOKE_FUNC, VT_USERDEFINED,
         L"One-line log event, using passed parameters"},
    };
    const std::vector<member> actual = members_of(IID__EventLogging);
    ASSERT_EQ(expected.size(), actual.size());
    expect_members(expected, actual);

    // The enums are looked up by GUID, and their constants are listed in the order in which the
    // library declares them.
    const struct {
        GUID guid;
        std::vector<std::pair<std::wstring, long>> values;
    } enums[] = {
        {{0xcdcc2cdc, 0x8b24, 0x499f, {0xb0, 0x1d, 0xc7, 0xee, 0x79, 0xdd, 0x7b, 0x0b}},
         {{L"evError", 1}, {L"evWarning", 2}, {L"evInformation", 4}}},
        {{0x314bee4c, 0x1574, 0x4b29, {0xb1, 0x81, 0x1f, 0xa9, 0xc7, 0x49, 0xbb, 0x4c}},
         {{L"evSucess", 0}, {L"evFailure", 1}, {L"evAuditSuccess", 8}, {L"evAuditFailure", 10}}},
    };
    for (const auto& enumeration : enums) {
        ITypeInfo* info = nullptr;
        ASSERT_EQ(S_OK, library->GetTypeInfoOfGuid(enumeration.guid, &info));
        for (UINT i = 0; i < enumeration.values.size(); ++i) {
            VARDESC* variable = nullptr;
            // An index past the last constant makes this call fail, so an enum with fewer
            // constants than listed stops the test here.
            ASSERT_EQ(S_OK, info->GetVarDesc(i, &variable));
            BSTR name = nullptr;
            info->GetDocumentation(variable->memid, &name, nullptr, nullptr, nullptr);
            // Names are compared letter for letter, including evSucess as it is spelled in the
            // table.
            EXPECT_EQ(enumeration.values[i].first, name);
            // A constant's value is held in a VARIANT that belongs to the descriptor, so it is
            // read before ReleaseVarDesc.
            EXPECT_EQ(enumeration.values[i].second, V_I4(variable->lpvarValue));
            ::SysFreeString(name);
            info->ReleaseVarDesc(variable);
        }
        info->Release();
    }
}

TEST_F(TypeLibraryTest, VariableDumpInterface) {
    // A single method and no properties. Its type, VT_BSTR, is that of the retval and not of an
    // argument.
    const std::vector<member> expected = {
        {L"Format", 0x60030000, INVOKE_FUNC, VT_BSTR,
         L"Dump text of one named value, in the format of the Variables argument"},
    };
    const std::vector<member> actual = members_of(IID__VariableDump);
    ASSERT_EQ(expected.size(), actual.size());
    expect_members(expected, actual);
}

} // namespace
