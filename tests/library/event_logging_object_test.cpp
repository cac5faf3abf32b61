/*
 * Checks the event logging object against fakes put in place of the advapi32 functions, so no test
 * writes to the system's log. A test sets properties and logs; the object then registers a source,
 * reports and deregisters, and the fakes record what they were given in the fixture's vectors.
 * SetUp must install the fakes before a test logs, and TearDown checks that every registered
 * source was closed again. Failures are followed too, down to the message box and the properties
 * left behind.
 */
#include "winservices/event_log.h"

#include "TarquelErrorLibrary_h.h"
#include "library/collection_object.h"
#include "library/event_logging_object.h"
#include "tests/support/call_site.h"
#include "tests/support/recorded_message_boxes.h"
#include "tests/support/trap_message.h"
#include "tests/support/variants.h"
#include "winservices/automation.h"
#include "winservices/unique_handle.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tarquel {
namespace {

// What the replaced advapi32 functions were given.
struct reported_event {
    // Not an argument of the report itself: fake_report takes it from the latest registration.
    std::string source;
    WORD type;
    WORD category;
    DWORD identifier;
    bool had_user;
    std::vector<std::string> strings;
    std::string data;
};

// The fakes are plain functions with fixed signatures, so they reach the running test's vectors
// through these pointers, which SetUp sets anew for each test.
std::vector<reported_event>* reports = nullptr;
std::vector<std::string>* sources = nullptr;
// Registrations less deregistrations; it must be back at 0 when a test ends.
int open_sources = 0;
// What fake_report answers. A test sets it to FALSE to make the report fail.
BOOL report_result = TRUE;

HANDLE WINAPI fake_register(LPCSTR server, LPCSTR source) {
    EXPECT_EQ(nullptr, server);
    sources->push_back(source);
    ++open_sources;
    // Any value but null would do; fake_report checks that the same handle comes back.
    return reinterpret_cast<HANDLE>(0x1234);
}
BOOL WINAPI fake_report(HANDLE source, WORD type, WORD category, DWORD identifier, PSID user,
                        WORD count, DWORD size, LPCSTR* strings, LPVOID data) {
    EXPECT_EQ(reinterpret_cast<HANDLE>(0x1234), source);
    reported_event event{sources->back(), type, category, identifier, user != nullptr, {}, {}};
    // The strings are copied, as the caller's pointers need not outlive the call.
    for (WORD i = 0; i < count; ++i)
        event.strings.emplace_back(strings[i]);
    // The data is taken by its size, so a zero byte inside it would be kept and a closing one
    // would show up.
    event.data.assign(static_cast<const char*>(data), size);
    reports->push_back(event);
    return report_result;
}
BOOL WINAPI fake_deregister(HANDLE) {
    --open_sources;
    return TRUE;
}

class EventLoggingTest : public testing::Test {
  protected:
    void SetUp() override {
        reports = &reported;
        sources = &registered;
        open_sources = 0;
        report_result = TRUE;
        // Keeps the previous functions for TearDown while putting in the fakes.
        saved = std::exchange(event_log_api(),
                              event_log_functions{fake_register, fake_report, fake_deregister});
        ASSERT_EQ(S_OK, create_event_logging_object(IID__EventLogging, log.put_void()));
    }
    void TearDown() override {
        // The object goes first, while the fakes are still installed, so that nothing it does on
        // release can reach the restored functions.
        log.reset();
        event_log_api() = saved;
        EXPECT_EQ(0, open_sources);
    }

    EventResultEnum log_event(test::call_site at = {}) {
        const testing::ScopedTrace trace(at.file, at.line, "logged here");
        // Starts as the failure value, so a LogEvent that never sets its result cannot pass for a
        // success.
        EventResultEnum result = evFailure;
        EXPECT_EQ(S_OK, log->LogEvent(&result));
        return result;
    }
    static com_ptr<IDispatch> collection_of(std::initializer_list<const wchar_t*> items) {
        // attach takes over the reference from create_collection without adding one.
        auto collection = com_ptr<IDispatch>::attach(as_dispatch(create_collection()));
        for (const wchar_t* item : items)
            add_item(*as_collection(collection.get()), item);
        return collection;
    }

    std::vector<reported_event> reported;
    std::vector<std::string> registered;
    event_log_functions saved{};
    com_ptr<_EventLogging> log;
};

// The type picks the top bits that are joined to the event's number: type 2 with 1000 (0x3E8)
// gives 0x800003E8, type 1 sets 0xC0000000 and type 4 sets 0x40000000. Types 0 and 3 add nothing,
// so 9 stays 9.
TEST_F(EventLoggingTest, SeverityBitsComeFromTheEventType) {
    const struct {
        long type;
        long id;
        DWORD identifier;
    } cases[] = {
        {2, 1000, 0x800003E8}, {1, 5, 0xC0000005}, {4, 7, 0x40000007}, {0, 9, 9}, {3, 9, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        log->put_EventType(static_cast<EventTypeEnum>(c.type));
        log->put_EventID(c.id);
        EXPECT_EQ(evSucess, log_event());
        ASSERT_FALSE(reported.empty());
        // One object serves all the cases and the reports pile up, so the last one is the one to
        // compare.
        EXPECT_EQ(c.type, reported.back().type);
        EXPECT_EQ(c.identifier, reported.back().identifier);
        EXPECT_FALSE(reported.back().had_user);
    }
}

TEST_F(EventLoggingTest, ReportsTheFirstInsertionStringAndTheRawData) {
    unique_bstr source(::SysAllocString(L"Orders"));
    log->put_EventSource(source.get());
    log->put_EventCategory(3);
    EXPECT_EQ(evSucess, log_event());
    ASSERT_EQ(1u, reported.size());
    EXPECT_EQ("Orders", reported[0].source);
    EXPECT_EQ(3, reported[0].category);
    // Without insertion strings the report still carries one string, an empty one.
    EXPECT_EQ(std::vector<std::string>{""}, reported[0].strings);
    EXPECT_EQ("", reported[0].data);

    const com_ptr<IDispatch> three = collection_of({L"first", L"second", L"third"});
    log->putref_InsertionStrings(three.get());
    unique_bstr data(::SysAllocString(L"raw \xE9"));
    log->put_Data(data.get());
    EXPECT_EQ(evSucess, log_event());
    // Only the first of the three strings is passed on.
    EXPECT_EQ(std::vector<std::string>{"first"}, reported[1].strings);
    // The wide text arrives as five bytes, one for each character, with no closing zero.
    EXPECT_EQ("raw \xE9", reported[1].data);
}

TEST_F(EventLoggingTest, QuickCallSetsItsArgumentsAndDropsAnEarlierCollection) {
    const com_ptr<IDispatch> earlier = collection_of({L"earlier"});
    log->putref_InsertionStrings(earlier.get());
    long category = 1, id = 1000, type = 2;
    VARIANT omitted;
    // An error variant holding DISP_E_PARAMNOTFOUND is how Automation passes an optional argument
    // that was left out.
    V_VT(&omitted) = VT_ERROR;
    V_ERROR(&omitted) = DISP_E_PARAMNOTFOUND;
    EventResultEnum result = evFailure;
    ASSERT_EQ(S_OK, log->LogEventQuick(&category, &id, &type, &omitted, &result));
    EXPECT_EQ(evSucess, result);
    EXPECT_EQ(std::vector<std::string>{""}, reported[0].strings);
    EXPECT_EQ(0x800003E8u, reported[0].identifier);
    EXPECT_EQ(1, reported[0].category);
    // The id is passed by pointer, and the severity bits must not be written back into the
    // caller's variable.
    EXPECT_EQ(1000, id);

    com_ptr<IDispatch> now;
    ASSERT_EQ(S_OK, log->get_InsertionStrings(now.put()));
    // Leaving out the strings does not keep the earlier collection: the property no longer gives
    // it back.
    EXPECT_NE(earlier.get(), now.get());
}

// A quick call that fails on any of its arguments, late-bound as a script calls it, leaves every
// property as it was: the next LogEvent reports what was set before.
TEST_F(EventLoggingTest, AFailedQuickCallChangesNoProperty) {
    unique_bstr source(::SysAllocString(L"Orders"));
    log->put_EventSource(source.get());
    unique_bstr data(::SysAllocString(L"raw"));
    log->put_Data(data.get());
    log->put_EventCategory(3);
    log->put_EventID(7);
    log->put_EventType(static_cast<EventTypeEnum>(4));
    const com_ptr<IDispatch> earlier = collection_of({L"earlier"});
    log->putref_InsertionStrings(earlier.get());

    // Its first item is an object, which cannot serve as an insertion string; the last row below
    // uses it.
    const com_ptr<IDispatch> holds_an_object = collection_of({});
    {
        VARIANT object;
        V_VT(&object) = VT_DISPATCH;
        V_DISPATCH(&object) = earlier.get();
        unique_variant result =
            invoke_member(holds_an_object.get(), L"Add", DISPATCH_METHOD, {object});
    }
    const auto object = [](IDispatch* value) {
        VARIANT v;
        V_VT(&v) = VT_DISPATCH;
        V_DISPATCH(&v) = value;
        // The loop clears every argument after the call, so each variant needs a reference of its
        // own.
        value->AddRef();
        return v;
    };
    // The first two rows pass something that is no object and are refused without a message box.
    // The other three fail with 0x800AFFFF and show one box each: 70000 and -40000 fit no 16-bit
    // number, signed or unsigned, and the last collection starts with an object.
    const struct {
        const char* name;
        long category, id, type;
        // A function and not a stored variant, so that each row builds a fresh value that the loop
        // may clear.
        std::function<VARIANT()> strings;
        HRESULT error;
        std::size_t boxes;
    } rows[] = {
        {"a text in place of the collection", 1, 1000, 2,
         [&] { return test::text_variant(L"first"); }, static_cast<HRESULT>(0x800A000D), 0},
        {"a number in place of the collection", 1, 1000, 2, [&] { return test::number_variant(5); },
         static_cast<HRESULT>(0x800A000D), 0},
        {"a type beyond 16 bits", 1, 1000, 70000, [&] { return object(earlier.get()); },
         static_cast<HRESULT>(0x800AFFFF), 1},
        {"a category beyond 16 bits", -40000, 1000, 2, [&] { return object(earlier.get()); },
         static_cast<HRESULT>(0x800AFFFF), 1},
        {"an object as the first insertion string", 1, 1000, 2,
         [&] { return object(holds_an_object.get()); }, static_cast<HRESULT>(0x800AFFFF), 1},
    };
    DISPID quick = 0;
    LPOLESTR name = const_cast<LPOLESTR>(L"LogEventQuick");
    ASSERT_EQ(S_OK, log->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &quick));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Made anew for each row, so the number of boxes counts this call alone.
        test::recorded_message_boxes boxes;
        // Arguments last to first, as a late-bound caller passes them.
        VARIANT arguments[4] = {row.strings(), test::number_variant(row.type),
                                test::number_variant(row.id), test::number_variant(row.category)};
        DISPPARAMS call{arguments, nullptr, 4, 0};
        VARIANT returned;
        ::VariantInit(&returned);
        EXCEPINFO exception{};
        // Invoke itself answers only that an exception was raised; the error to compare is in
        // scode.
        EXPECT_EQ(DISP_E_EXCEPTION,
                  log->Invoke(quick, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &call,
                              &returned, &exception, nullptr));
        EXPECT_EQ(row.error, exception.scode);
        EXPECT_EQ(row.boxes, boxes.shown.size());
        ::SysFreeString(exception.bstrSource);
        ::SysFreeString(exception.bstrDescription);
        ::SysFreeString(exception.bstrHelpFile);
        ::VariantClear(&returned);
        for (VARIANT& argument : arguments)
            ::VariantClear(&argument);
        EXPECT_TRUE(reported.empty()) << "nothing is reported";

        // Read back after every row, so a property changed by one failing call is caught in that
        // row. None of the values match the row's arguments, and the strings must be the very same
        // collection, not a copy.
        EventTypeEnum type{};
        long category = 0, id = 0;
        log->get_EventType(&type);
        log->get_EventCategory(&category);
        log->get_EventID(&id);
        EXPECT_EQ(4, type);
        EXPECT_EQ(3, category);
        EXPECT_EQ(7, id);
        com_ptr<IDispatch> strings;
        ASSERT_EQ(S_OK, log->get_InsertionStrings(strings.put()));
        EXPECT_EQ(earlier.get(), strings.get());
    }
    // Source and data are no arguments of the quick call, yet they must have survived it as well.
    // Type 4 and number 7 make 0x40000007.
    EXPECT_EQ(evSucess, log_event());
    ASSERT_EQ(1u, reported.size());
    EXPECT_EQ("Orders", reported[0].source);
    EXPECT_EQ(4, reported[0].type);
    EXPECT_EQ(3, reported[0].category);
    EXPECT_EQ(0x40000007u, reported[0].identifier);
    EXPECT_EQ(std::vector<std::string>{"earlier"}, reported[0].strings);
    EXPECT_EQ("raw", reported[0].data);
}

TEST_F(EventLoggingTest, AFailedReportIsTheFailureResult) {
    // log_event still expects S_OK: a report that fails is told through the result and not through
    // the HRESULT.
    report_result = FALSE;
    EXPECT_EQ(evFailure, log_event());
}

TEST_F(EventLoggingTest, SixteenBitOverflowGoesToTheTrap) {
    test::recorded_message_boxes boxes;
    log->put_EventType(static_cast<EventTypeEnum>(70000));
    EventResultEnum result = evSucess;
    // Called directly, since log_event would demand S_OK. The type set above is met only here,
    // when LogEvent needs it in 16 bits.
    EXPECT_EQ(static_cast<HRESULT>(0x800AFFFF), log->LogEvent(&result));
    ASSERT_EQ(1u, boxes.shown.size());
    // The line number is split off from the text, which shows N in its place, so the comparison
    // holds when the source lines move.
    const test::trap_message shown = test::read_trap_message(boxes.shown[0].text);
    EXPECT_EQ(L" has encountered a problem. We are sorry for the inconvenience.\r\n\r\n"
              L"Module: EventLogging\r\nProcedure: LogEvent\r\nLine Number: N\r\n\r\n"
              L"Overflow (6)",
              shown.text);
    EXPECT_GT(shown.line, 0) << "a step of LogEvent is named";
    EXPECT_TRUE(reported.empty());
}

} // namespace
} // namespace tarquel
