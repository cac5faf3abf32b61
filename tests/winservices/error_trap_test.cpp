#include "winservices/error_trap.h"

#include "tests/support/call_site.h"
#include "tests/support/conversions.h"
#include "tests/support/debug_output_listener.h"
#include "tests/support/recorded_events.h"
#include "tests/support/recorded_message_boxes.h"
#include "tests/support/trap_message.h"
#include "winservices/message_box.h"
#include "winservices/runtime_error.h"

#include <gtest/gtest.h>

#include <new>

namespace tarquel {
namespace {

using test::read_trap_message;
using test::recorded_message_boxes;

// Runs `body` under the trap and returns the error that left it.
template <typename Body> runtime_error trapped(Body body, test::call_site at = {}) {
    try {
        with_error_trap(L"modTest", L"Work", body);
    } catch (const runtime_error& error) {
        return error;
    }
    ADD_FAILURE_AT(at.file, at.line) << "the trap raised nothing";
    return runtime_error(0, {}, {});
}

TEST(ErrorTrap, ShowsTheFailingStatementAndRaises65535) {
    const struct {
        void (*fail)();
        int number;
        const wchar_t* message;
    } cases[] = {
        {[] { raise(11, L"Division by zero"); }, 11,
         L" has encountered a problem. We are sorry for the inconvenience.\r\n\r\n"
         L"Module: modTest\r\nProcedure: Work\r\nLine Number: N\r\n\r\n"
         L"Division by zero (11)"},
        {[] { throw std::bad_alloc(); }, 7,
         L" has encountered a problem. We are sorry for the inconvenience.\r\n\r\n"
         L"Module: modTest\r\nProcedure: Work\r\nLine Number: N\r\n\r\n"
         L"Out of memory (7)"},
        {[] { throw 42; }, 5,
         L" has encountered a problem. We are sorry for the inconvenience.\r\n\r\n"
         L"Module: modTest\r\nProcedure: Work\r\nLine Number: N\r\n\r\n"
         L"Invalid procedure call or argument (5)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "number " << c.number);
        recorded_message_boxes boxes;
        int marked = 0;
        const runtime_error error = trapped([&](trap_line& line) {
            line.mark();
            line.mark(), marked = __LINE__; // the step under way is the last one marked
            c.fail();
        });
        EXPECT_EQ(65535, error.number());
        EXPECT_EQ(L"", error.source());
        EXPECT_EQ(L"", error.description());
        ASSERT_EQ(1u, boxes.shown.size());
        const test::trap_message shown = read_trap_message(boxes.shown[0].text);
        EXPECT_EQ(c.message, shown.text);
        EXPECT_EQ(marked, shown.line);
        EXPECT_EQ(16u, boxes.shown[0].flags);
        EXPECT_EQ(L"Application Error", boxes.shown[0].title);
    }
}

TEST(ErrorTrap, AnInnerTrapsFailureIsReportedOnce) {
    recorded_message_boxes boxes;
    int marked = 0;
    const runtime_error error = trapped([&](trap_line& line) {
        line.mark();
        with_error_trap(L"modInner", L"Inner", [&](trap_line& inner) {
            inner.mark(), marked = __LINE__;
            raise(6, L"Overflow");
        });
    });
    EXPECT_EQ(65535, error.number());
    ASSERT_EQ(1u, boxes.shown.size());
    const test::trap_message shown = read_trap_message(boxes.shown[0].text);
    EXPECT_EQ(L" has encountered a problem. We are sorry for the inconvenience.\r\n\r\n"
              L"Module: modInner\r\nProcedure: Inner\r\nLine Number: N\r\n\r\n"
              L"Overflow (6)",
              shown.text);
    EXPECT_EQ(marked, shown.line);
}

// Nobody sees the box: its text is written down with the program's name where the box leaves
// the host's name to the run time, so that no line of the record begins with a blank.
TEST(ErrorTrap, UnattendedTheMessageIsWrittenDownWithTheProgramsName) {
    int marked = 0;
    const auto divide = [&](trap_line& line) {
        line.mark(), marked = __LINE__;
        raise(11, L"Division by zero");
    };
    test::debug_output_listener debugger;
    test::recorded_events events;
    {
        const message_box_mode unattended(true, L"TrapTest");
        const runtime_error error = trapped(divide);
        EXPECT_EQ(65535, error.number());
        // A text that names its subject itself is written down as it is.
        message_box(L"Please supply a proxy server name and port", MB_ICONEXCLAMATION | MB_OK,
                    L"Proxy details incomplete");
    }
    const std::string message =
        " has encountered a problem. We are sorry for the inconvenience.\r\n\r\nModule: "
        "modTest\r\nProcedure: Work\r\nLine Number: " +
        std::to_string(marked) + "\r\n\r\nDivision by zero (11)";
    const std::string record = "Application Error\r\ninprocess_tests.exe" + message;
    ASSERT_EQ(2u, events.reported.size());
    EXPECT_EQ(std::vector<std::string>{record}, events.reported[0].strings);
    EXPECT_EQ(std::vector<std::string>{"Proxy details incomplete\r\nPlease supply a proxy server "
                                       "name and port"},
              events.reported[1].strings);
    ::Sleep(100); // the listener takes the last write on its own thread
    const std::vector<std::string> written = debugger.received();
    ASSERT_EQ(2u, written.size());
    EXPECT_EQ(record + "\r\n", written[0]);
    EXPECT_EQ(std::string::npos, written[0].find("\n ")) << "no line begins with a blank";

    // Shown, the box keeps its text: the run time puts the host's name before it.
    recorded_message_boxes boxes;
    trapped(divide);
    ASSERT_EQ(1u, boxes.shown.size());
    EXPECT_EQ(test::wide(message), boxes.shown[0].text);
}

TEST(ErrorTrap, PassesResultsThroughWhenNothingFails) {
    recorded_message_boxes boxes;
    EXPECT_EQ(5, with_error_trap(L"m", L"p", [](trap_line& line) {
                  line.mark();
                  return 5;
              }));
    EXPECT_TRUE(boxes.shown.empty());
}

// A callback's body has no steps of its own to mark: the message names the line of the call.
TEST(ErrorTrap, InACallbackTheFailureIsShownWithTheLineOfTheCallAndEndsThere) {
    recorded_message_boxes boxes;
    int called = 0;
    in_callback(L"modTest", L"Callback", [] { raise(11, L"Division by zero"); }), called = __LINE__;
    ASSERT_EQ(1u, boxes.shown.size());
    const test::trap_message shown = read_trap_message(boxes.shown[0].text);
    EXPECT_EQ(L" has encountered a problem. We are sorry for the inconvenience.\r\n\r\n"
              L"Module: modTest\r\nProcedure: Callback\r\nLine Number: N\r\n\r\n"
              L"Division by zero (11)",
              shown.text);
    EXPECT_EQ(called, shown.line);
}

} // namespace
} // namespace tarquel
