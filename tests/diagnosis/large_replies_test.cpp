// Replies beyond what the site's form allows, and whatever may lie in the stored diagnosis's
// place, against the local site: nothing is raised to the host, only a complete reply within the
// size limit is stored (byte for byte), and the next occurrence of the error is still logged.
// Each row goes through the entry unattended twice, then through the main dialog interactively,
// fresh (Refresh) and, where a stored diagnosis is read, stored (View...).
#include "dialogs/frmError.h"
#include "tests/diagnosis/diagnosis_test_support.h"
#include "tests/support/recorded_events.h"
#include "tests/support/recorded_message_boxes.h"
#include "winservices/ansi.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

using namespace test;

// What the reply says before its article: known and fixed, with an article.
std::string reply_head() {
    return reply_lines({"<!-- error response", "incidentid:42", "articlefound:True",
                        "isfixavailable:True", "fixurl:https://fix.example/42", "action:Later",
                        "end error response -->", "<!-- start detail page -->"});
}

std::string repeated_lines(const char* line, int count) {
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines.append(line).append("\r\n");
    return lines;
}

enum class planted { nothing, big_file, folder };

void remove_stored(const std::wstring& path) {
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!::DeleteFileW(path.c_str()))
        ::RemoveDirectoryW(path.c_str());
}

// 200 MB of nothing where the stored diagnosis goes, made in a moment (sparse where the file
// system allows it); false when it cannot be made.
[[nodiscard]] bool plant_big_file(const std::wstring& path) {
    const unique_file file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    size.QuadPart = 200ll * 1024 * 1024;
    return file && ::SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN) &&
           ::SetEndOfFile(file.get());
}

// Whether the window shows a control with exactly `text`.
bool shows(HWND window, const std::wstring& text) {
    for (const control_info& item : list_controls(window))
        if (item.visible && item.text == text)
            return true;
    return false;
}

class LargeReplies : public testing::Test {
  protected:
    void SetUp() override {
        reset_user_state();
        modMain().DiagnosisSession.set(nullptr);
        details = typical_details();
        stored = GetReportFilename(typical_details_signature);
    }
    void TearDown() override {
        remove_stored(stored);
        ::DeleteFileW(log.c_str());
        modMain().DiagnosisSession.set(nullptr);
    }

    // One occurrence of the error, unattended: nothing raised, the report logged after what the
    // log held, only its own event, the site asked once, Action "Cancel".
    ErrorRecord occur(const std::wstring& script, call_site at = {}) {
        const testing::ScopedTrace trace(at.file, at.line, "called here");
        application_settings settings({{L"WebHelpURL", server.url(L"diagnose?script=" + script)},
                                       {L"Unattended", L"True"},
                                       {L"EventSource", L"LargeReplies"},
                                       {L"LogFile", log}});
        const std::string logged = file_bytes(log);
        const std::size_t before = server.request_count();
        recorded_events events;
        ErrorRecord record;
        EXPECT_NO_THROW(ErrorHandlerEx(record, details, create_error_dialog, diagnose_unattended));
        EXPECT_EQ(L"Cancel", record.Action);
        EXPECT_EQ(logged + to_ansi(record.ErrorText) + "\r\n", file_bytes(log));
        EXPECT_EQ(1u, events.reported.size()) << "the report's own event, nothing else";
        EXPECT_EQ(before + 1, server.request_count());
        return record;
    }

    // The main dialog shown for `record`, where the user clicks `button`; then the diagnosis
    // window when `diagnosed`, otherwise the connection-error dialog with its failure text,
    // cancelled.
    void diagnose_interactively(ErrorRecord record, const wchar_t* button, bool diagnosed,
                                call_site at = {}) {
        const testing::ScopedTrace trace(at.file, at.line, "called here");
        application_settings settings;
        record.Unattended = false;
        record.Action.clear();
        answered_message_boxes boxes({{L"Send mail", IDNO}, {L"Cancel", IDYES}});
        frmError dialog;
        dialog.Error = &record;
        dialog.load();
        dialog.AlreadyReported(true);
        dialog.Initialize();
        bool shown = false;
        while_shown(
            dialog, [&] { dialog.show_modal(); },
            [&](HWND window) {
                click(control_with_text(window, button).handle);
                const HWND next = wait_for_window(
                    diagnosed ? L"Error Diagnosis" : L"Internet connection error", 15000);
                ASSERT_NE(nullptr, next);
                shown = shows(next, diagnosed ? L"This error has been identified and fixed"
                                              : L"An error occured contacting the support web site "
                                                L"for diagnosis information.  Please check your "
                                                L"internet and proxy settings and if you need to "
                                                L"connect manually please do so now.");
                ::PostMessageW(next, WM_KEYDOWN, diagnosed ? VK_RETURN : VK_ESCAPE, 0);
                EXPECT_TRUE(wait_until_closed(next, 15000));
                // A new diagnosis closes the main dialog; otherwise the user does.
                if (!(diagnosed && record.NewDiagnosis)) {
                    ::Sleep(300);
                    click(control_with_text(window, L"Close").handle);
                }
            });
        EXPECT_TRUE(shown) << testing::PrintToString(button);
        EXPECT_EQ(L"", record.Action);
        for (const message_box_request& box : boxes.shown)
            EXPECT_NE(L"Application Error", box.title) << box.text;
    }

    local_http_server server;
    ErrorDetails details;
    std::wstring stored;
    const std::wstring log = temp_path(L"tarquel_large_replies.log");
};

TEST_F(LargeReplies, OnlyACompleteReplyWithinTheLimitIsStoredAndTheNextErrorIsLogged) {
    const struct {
        const char* row;
        const wchar_t* script;
        std::string header; // of the scripted answer
        std::string body;   // as the script sends it, before any padding
        planted in_place;
        bool complete;
        // Stored mode meets the reply too: as the stored diagnosis the exchange wrote, or, for an
        // incomplete header, one planted in its place (as a hand or another program might).
        bool stored_mode;
        bool interactive; // the main dialog shows what the reply gives
    } rows[] = {
        {"a 200 MB reply", L"huge", "padding: 209715200\n", reply_head(), planted::nothing, false,
         false, true},
        {"a header line of 40,000 characters", L"long-header", "",
         "incidentid:" + std::string(40000, '4') + "\r\n" + reply_head(), planted::nothing, false,
         true, true},
        {"an article of one 45,000-character line", L"long-line", "",
         reply_head() + std::string(45000, 'a') + "\r\n", planted::nothing, true, true, true},
        {"an article of 40,000 lines", L"many-lines", "",
         reply_head() + repeated_lines("<p>line</p>", 40000), planted::nothing, true, true, true},
        {"a 200 MB file in the stored diagnosis's place", L"planted-file", "", example_reply(),
         planted::big_file, true, true, false},
        {"an empty folder in the stored diagnosis's place", L"planted-folder", "", example_reply(),
         planted::folder, true, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        remove_stored(stored);
        ::DeleteFileW(log.c_str());
        if (row.in_place == planted::big_file) {
            ASSERT_TRUE(plant_big_file(stored));
        } else if (row.in_place == planted::folder) {
            ASSERT_TRUE(::CreateDirectoryW(stored.c_str(), nullptr));
        }
        server.script(row.script, row.header, row.body);

        // Fresh, unattended: what lies in the stored diagnosis's place counts as none, and only a
        // complete reply replaces it.
        const std::size_t padded = server.padding_count();
        const ErrorRecord first = occur(row.script);
        EXPECT_FALSE(first.IsRefresh);
        EXPECT_EQ(L"", first.Diagnosis);
        if (row.complete) {
            EXPECT_EQ(row.body + "\r\n", file_bytes(stored)) << "the whole reply, then CR LF";
        } else {
            EXPECT_FALSE(file_exists(stored));
        }
        if (!row.header.empty()) {
            const long long sent = server.padding_sent(padded + 1);
            EXPECT_GE(sent, 0);
            EXPECT_LT(sent, 50ll * 1024 * 1024) << "the reply is not read beyond the limit";
        }

        if (!row.complete && row.stored_mode) {
            ASSERT_TRUE(store_diagnosis(stored, row.body, 0));
        }
        const ErrorRecord next = occur(row.script);
        EXPECT_EQ(row.stored_mode, next.IsRefresh);
        EXPECT_EQ(row.stored_mode ? wide(file_bytes(stored)) : L"", next.Diagnosis);
        EXPECT_EQ(row.stored_mode, file_exists(stored)) << "nothing incomplete replaces it";

        if (row.interactive) {
            diagnose_interactively(next, L"Refresh", row.complete);
            if (row.stored_mode)
                diagnose_interactively(next, L"View...", row.complete);
        }
    }
}

} // namespace
} // namespace tarquel
