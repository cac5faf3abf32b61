// Requests that did not reach the diagnosis site are kept in the user's folder of unsent requests
// and sent by the next exchange with the same site that succeeds: the entry and the main dialog
// against the local site, the real folder, the real registry.
#include "core/unsent_folder.h"
#include "diagnosis/unsent_reports.h"
#include "dialogs/frmError.h"
#include "tests/diagnosis/diagnosis_test_support.h"
#include "tests/support/debug_output_listener.h"
#include "tests/support/recorded_message_boxes.h"
#include "winservices/this_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace tarquel {
namespace {

using namespace test;

// Lists the plain files of the folder, whatever their names, so foreign or half-written files show
// up beside kept requests. A folder that is missing or empty gives an empty list.
std::vector<std::wstring> folder_names() {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const unique_find search(::FindFirstFileW((unsent_folder() + L"*").c_str(), &found));
    if (!search)
        return names;
    // The first entry has already been filled in by opening the search, so it is handled before
    // the next one is asked for.
    do {
        // Skips "." and ".." as well as real subfolders.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.emplace_back(found.cFileName);
    } while (::FindNextFileW(search.get(), &found));
    // The file system promises no order of entries; sorting lets a test compare the whole list
    // with an expected one.
    std::sort(names.begin(), names.end());
    return names;
}

// Deletes by the list folder_names() has finished building, so no search is open on the folder
// while its files go.
void clear_unsent_folder() {
    for (const std::wstring& name : folder_names())
        ::DeleteFileW((unsent_folder() + name).c_str());
}

// A kept request's file put into the folder as another process (or a hand) would.
void plant(const std::wstring& name, const std::string& bytes) {
    // A file stream does not create folders, and the folder need not exist before something has
    // been kept in it.
    CreateFolderPath(unsent_folder());
    // Binary mode keeps line ends as given; the truncated and unchanged-file checks depend on
    // exact bytes. Closing at the end of the function completes the file before the exchange looks
    // at it.
    std::ofstream file(std::filesystem::path(unsent_folder() + name),
                       std::ios::binary | std::ios::trunc);
    file << bytes;
}

// Writes the request under a well-formed kept name built from its own time, and returns that name
// so that a test can look for the same file afterwards.
std::wstring plant_request(const unsent_request& request) {
    // Counts on through the whole process, so two requests kept at the same instant still get
    // different file names.
    static std::uint32_t planted = 0;
    const std::wstring name = kept_file_name(request.kept_at, 0xfeed, ++planted);
    plant(name, write_unsent_request(request));
    return name;
}

// The requests kept in the folder, by file name.
std::map<std::wstring, unsent_request> kept_requests() {
    // A file that does not parse as a kept request is left out. Comparing this map's size with
    // that of folder_names() therefore shows whether anything else lies in the folder.
    std::map<std::wstring, unsent_request> kept;
    for (const std::wstring& name : folder_names())
        if (const auto request = read_unsent_request(file_bytes(unsent_folder() + name)))
            kept.emplace(name, *request);
    return kept;
}

// The bodies the site received since request `before`, each with how often it came.
std::map<std::string, int> bodies_since(const local_http_server& server, std::size_t before) {
    // Requests are numbered from 1, and `before` is the count taken earlier: with 4 before and 6
    // now, requests 5 and 6 are read.
    std::map<std::string, int> bodies;
    for (std::size_t n = before + 1; n <= server.request_count(); ++n)
        ++bodies[request_body(server.request(n))];
    return bodies;
}

constexpr std::uint64_t one_day = 24ull * 60 * 60 * ticks_per_second;

class UnsentReports : public testing::Test {
  protected:
    void SetUp() override {
        reset_user_state();
        modMain().DiagnosisSession.set(nullptr);
        clear_unsent_folder();
        site = server.url(L"diagnose?script=unsent");
        server.script(L"unsent", "", example_reply());
    }
    void TearDown() override {
        clear_unsent_folder();
        for (const std::wstring& stored : stored_files)
            ::DeleteFileW(stored.c_str());
        modMain().DiagnosisSession.set(nullptr);
        reset_user_state();
    }

    // An unattended occurrence of the error at `line` of the typical routine.
    ErrorRecord occur(int line, std::map<std::wstring, std::wstring> extra = {}) {
        extra[L"WebHelpURL"] = site;
        extra[L"Unattended"] = L"True";
        application_settings settings(extra);
        ErrorDetails details = typical_details();
        details.LineNumber = line;
        // A test starts without the stored diagnosis of each error it meets.
        const std::wstring stored = GetReportFilename(signature_at(line));
        if (std::find(stored_files.begin(), stored_files.end(), stored) == stored_files.end())
            stored_files.push_back(fresh_stored_file(signature_at(line)));
        ErrorRecord record;
        EXPECT_NO_THROW(ErrorHandlerEx(record, details, create_error_dialog, diagnose_unattended));
        EXPECT_EQ(L"Cancel", record.Action);
        return record;
    }

    // The same error's exchange without the entry around it (the report, the busy window),
    // as an unattended call runs it: quicker where the window adds nothing to what is shown.
    void exchange_once(int line, std::map<std::wstring, std::wstring> extra = {}) {
        application_settings settings(extra);
        ErrorRecord error = typical_error();
        error.LineNumber = line;
        error.WebHelpURL = site;
        error.NewDiagnosis = true;
        const std::wstring signature = error_signature(error);
        if (std::find(stored_files.begin(), stored_files.end(), GetReportFilename(signature)) ==
            stored_files.end())
            stored_files.push_back(fresh_stored_file(signature));
        prepare_session();
        EXPECT_NO_THROW(diagnose_unattended(error, *modMain().DiagnosisSession.get()));
    }

    // The signature the entry gives the typical error at `line`.
    static std::wstring signature_at(int line) {
        return L"DialogTests_1.2.0_modPrint_PrintAll_" + std::to_wstring(line) + L"_11";
    }

  public:
    // A request of the site kept `age` ago, with a body of its own; the stored diagnosis its
    // delivery writes goes with the test.
    unsent_request request_kept(std::uint64_t age, const std::string& mark) {
        // Integer division and multiplication round the present time down to a multiple of 10000
        // ticks before the age is taken off: 123456789 becomes 123450000. The mark is widened
        // character by character, which suits plain ASCII marks.
        unsent_request request{site, L"Planted_" + std::wstring(mark.begin(), mark.end()),
                               file_time_now() / 10000 * 10000 - age, "Planted=" + mark};
        // Noted even if the request is never delivered; deleting a file that does not exist does
        // no harm in TearDown.
        stored_files.push_back(GetReportFilename(request.signature));
        return request;
    }

  protected:
    local_http_server server;
    std::wstring site;
    std::vector<std::wstring> stored_files;
};

// The error dialog left with Cancel in the connection-error dialog after a refresh.
void cancel_in_the_dialog(ErrorRecord& error) {
    // Both questions are answered in advance: no to sending mail, yes to cancelling. Without the
    // answers the run would wait for a user.
    answered_message_boxes boxes({{L"Send mail", IDNO}, {L"Cancel", IDYES}});
    frmError dialog;
    dialog.Error = &error;
    dialog.load();
    dialog.AlreadyReported(true);
    dialog.Initialize();
    // show_modal() blocks until the dialog closes, so the clicks come from the second callback,
    // which is given the window while the first is still running.
    while_shown(
        dialog, [&] { dialog.show_modal(); },
        [&](HWND window) {
            click(control_with_text(window, L"Refresh").handle);
            const HWND connect = wait_for_window(L"Internet connection error", 15000);
            ASSERT_NE(nullptr, connect);
            ::PostMessageW(connect, WM_KEYDOWN, VK_ESCAPE, 0);
            // The connection-error dialog has to be gone before the main dialog's Close is
            // clicked, as it is the one in front until then.
            EXPECT_TRUE(wait_until_closed(connect, 15000));
            ::Sleep(300);
            click(control_with_text(window, L"Close").handle);
        });
}

// Whether a folder holds files decides whether a successful exchange looks further at it: a
// missing or empty folder, or one with only folders in it, holds none.
TEST(UnsentFolder, HoldsFilesOnlyWithAFileInIt) {
    const std::wstring folder = test::temp_path(L"tarquel_holds_files\\");
    ::RemoveDirectoryW((folder + L"inner").c_str());
    ::DeleteFileW((folder + L"kept").c_str());
    ::RemoveDirectoryW(folder.c_str());
    EXPECT_FALSE(holds_files(folder)) << "missing";
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_FALSE(holds_files(folder)) << "empty";
    ASSERT_TRUE(::CreateDirectoryW((folder + L"inner").c_str(), nullptr));
    EXPECT_FALSE(holds_files(folder)) << "a folder only";
    std::ofstream(std::filesystem::path(folder + L"kept")) << "x";
    EXPECT_TRUE(holds_files(folder)) << "a file";
    ::DeleteFileW((folder + L"kept").c_str());
    ::RemoveDirectoryW((folder + L"inner").c_str());
    ::RemoveDirectoryW(folder.c_str());
}

// Two kinds of failure, an error status and a reply that breaks off, are each tried through the
// dialog and through the unattended entry. All four must leave the same result: one kept file with
// the body, address and signature of the failed request.
TEST_F(UnsentReports, ASiteDownKeepsTheBodyItWouldHaveReceived) {
    const struct {
        const char* row;
        std::string header, body; // the site's answer
        bool interactive;
    } rows[] = {
        {"interactive, 503, left with Cancel", "status: 503\n", "", true},
        {"interactive, an incomplete reply, left with Cancel", "", reply_lines({"incidentid:1"}),
         true},
        {"unattended, 503", "status: 503\n", "", false},
        {"unattended, an incomplete reply", "", reply_lines({"incidentid:1"}), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        // The rows share the folder, and each expects exactly one file, so the previous row's
        // request has to go first.
        clear_unsent_folder();
        server.script(L"down", row.header, row.body);
        site = server.url(L"diagnose?script=down");
        const std::size_t before = server.request_count();
        std::wstring signature;
        if (row.interactive) {
            ErrorRecord error = typical_error();
            error.WebHelpURL = site;
            prepare_session();
            cancel_in_the_dialog(error);
            signature = error_signature(error);
        } else {
            occur(120);
            signature = signature_at(120);
        }
        const std::map<std::wstring, unsent_request> kept = kept_requests();
        ASSERT_EQ(1u, kept.size());
        ASSERT_EQ(1u, folder_names().size()) << "nothing but the kept request";
        const unsent_request& request = kept.begin()->second;
        EXPECT_EQ(request_body(server.only_request_since(before)), request.body)
            << "byte for byte the body the site received";
        EXPECT_EQ(site, request.address);
        EXPECT_EQ(signature, request.signature);
        // The difference is unsigned, so a time later than now would wrap to a huge value and fail
        // here just like one that is too old.
        EXPECT_LE(file_time_now() - request.kept_at, 60 * ticks_per_second);
    }
}

TEST_F(UnsentReports, AnUnreachableSiteKeepsTheRequestToo) {
    // Nothing listens at this address, so there is no received body to compare with; the checks
    // below look at the form of the kept body instead.
    site = server.closed_url(L"diagnose");
    occur(120);
    const std::map<std::wstring, unsent_request> kept = kept_requests();
    ASSERT_EQ(1u, kept.size());
    // A position of 0 means that the body begins with this field, not merely that it contains it.
    EXPECT_EQ(0u, kept.begin()->second.body.find("ProjectName=DialogTests&"));
    EXPECT_NE(std::string::npos, kept.begin()->second.body.find("&IsRefresh=False"));
}

TEST_F(UnsentReports, TheSiteBackDeliversItsOwnRequestThenTheKeptOne) {
    // The count of 1 limits the 503 to the first request; the script added next answers those that
    // follow.
    server.script(L"back", "status: 503\n", "", 1);
    server.script(L"back", "", example_reply());
    site = server.url(L"diagnose?script=back");
    const std::size_t before = server.request_count();
    occur(120);
    ASSERT_EQ(1u, kept_requests().size());
    const std::string kept_body = request_body(server.request(before + 1));

    occur(130);
    ASSERT_EQ(before + 3, server.request_count());
    const std::string own = request_body(server.request(before + 2));
    // The digits arrive percent-encoded: %31%33%30 is "130".
    EXPECT_NE(std::string::npos, own.find("&LineNumber=%31%33%30&")) << "its own request first";
    EXPECT_EQ(kept_body, request_body(server.request(before + 3)))
        << "then the kept one, unchanged";
    // The kept request goes to the address stored with it, query included.
    EXPECT_EQ("POST /diagnose?script=back HTTP/1.0", request_line(server.request(before + 3)));
    EXPECT_TRUE(folder_names().empty()) << "the kept file is gone";
    EXPECT_EQ(example_reply() + "\r\n", file_bytes(GetReportFilename(signature_at(120))))
        << "the kept request's reply is its signature's stored diagnosis";

    const ErrorRecord again = occur(120);
    EXPECT_TRUE(again.IsRefresh) << "the next occurrence is one reported before";
    EXPECT_EQ(wide(example_reply() + "\r\n"), again.Diagnosis);
}

TEST_F(UnsentReports, AKeptRequestTheSiteDoesNotAnswerStays) {
    const struct {
        const char* row;
        std::string header, body;
    } rows[] = {
        {"500", "status: 500\n", example_reply()},
        {"an incomplete reply", "", reply_lines({"incidentid:1"})},
        {"an empty reply", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        clear_unsent_folder();
        // Its own request is answered; the kept one, second, as the row says.
        const std::wstring script = L"stays-" + std::to_wstring(&row - rows);
        // The script's name carries the row's index, "stays-0" to "stays-2", so no row uses up
        // another's answers. The first answer must be a complete one, since kept requests are sent
        // only after an exchange that succeeds.
        server.script(script, "", example_reply(), 1);
        server.script(script, row.header, row.body);
        site = server.url(L"diagnose?script=" + script);
        const std::wstring kept_name = plant_request(request_kept(one_day, "stays"));
        // Read before the exchange, to be compared with the file afterwards.
        const std::string planted = file_bytes(unsent_folder() + kept_name);
        const std::wstring kept_stored = GetReportFilename(L"Planted_stays");
        ::DeleteFileW(kept_stored.c_str());
        const std::size_t before = server.request_count();
        exchange_once(120);
        ASSERT_EQ(before + 2, server.request_count()) << "its own, then the kept one";
        EXPECT_EQ("Planted=stays", request_body(server.request(before + 2)));
        // Comparing the names shows that the file is back under its kept name, not left under a
        // claimed one, and that no second file was added.
        EXPECT_EQ(std::vector<std::wstring>{kept_name}, folder_names());
        EXPECT_EQ(planted, file_bytes(unsent_folder() + kept_name)) << "unchanged";
        // A failed delivery must not store a diagnosis. The file was deleted before the exchange,
        // so one left by an earlier row cannot be mistaken for a new one.
        EXPECT_FALSE(file_exists(kept_stored));
    }
}

// The second of two kept files rewritten under its name while the first is posted, now for
// another site: the request is checked on the bytes that are posted, read once when it is claimed.
// The other site receives nothing, and the rewritten request stays as it is, for its own site.
TEST_F(UnsentReports, AKeptFileRewrittenWhileAnotherIsPostedIsCheckedOnWhatIsPosted) {
    server.script(L"rewrite", "", example_reply());
    server.script(L"rewrite", "delay: 2\n", example_reply(), 2);
    server.script(L"elsewhere", "", example_reply());
    site = server.url(L"diagnose?script=rewrite");
    plant_request(request_kept(2 * ticks_per_second, "first"));
    unsent_request second = request_kept(ticks_per_second, "second");
    const std::wstring second_name = plant_request(second);
    second.address = server.url(L"diagnose?script=elsewhere");
    const std::string rewritten = write_unsent_request(second);
    const std::size_t before = server.request_count();
    std::thread rewriter([&] {
        // Once the first kept request has reached the site, which answers it after 2 seconds.
        const ULONGLONG deadline = ::GetTickCount64() + 15000;
        while (server.request_count() < before + 2 && ::GetTickCount64() < deadline)
            ::Sleep(20);
        plant(second_name, rewritten);
    });
    exchange_once(120);
    rewriter.join();
    ASSERT_EQ(before + 2, server.request_count()) << "its own request and the first kept one";
    EXPECT_EQ("Planted=first", request_body(server.request(before + 2)));
    EXPECT_EQ(std::vector<std::wstring>{second_name}, folder_names());
    EXPECT_EQ(rewritten, file_bytes(unsent_folder() + second_name)) << "put back as it was found";
}

// Symbolic links in the folder that tests/diagnosis/unsent_links_test.sh planted, named as a kept
// request (to a well-formed request of the site, and to text of no form), as an abandoned claim
// and write, and as anything else, each pointing to a file outside the folder. An exchange that
// tidies the folder and sends what is kept for its site leaves every one alone: the files they
// point to keep their bytes, none of them reaches the site, and the links stay.
class UnsentLinks : public UnsentReports {
  protected:
    // The folder of kept requests holds the planted links: nothing is cleared.
    void SetUp() override {
        reset_user_state();
        modMain().DiagnosisSession.set(nullptr);
        site = server.url(L"diagnose?script=unsent");
        server.script(L"unsent", "", example_reply());
    }
    void TearDown() override {
        for (const std::wstring& stored : stored_files)
            ::DeleteFileW(stored.c_str());
        modMain().DiagnosisSession.set(nullptr);
        reset_user_state();
    }
};

TEST_F(UnsentLinks, ALinkInTheFolderIsNeverReadSentOrDeleted) {
    const std::wstring outside = environment(L"TARQUEL_UNSENT_LINK_TARGETS");
    ASSERT_FALSE(outside.empty()) << "run under tests/diagnosis/unsent_links_test.sh";
    const std::vector<std::wstring> links = folder_names();
    ASSERT_EQ(5u, links.size()) << "the planted links, and nothing else";
    const std::map<std::wstring, std::string> targets = {
        {L"kept", write_unsent_request(request_kept(one_day, "kept-link"))},
        {L"garbage", "precious text of no form"},
        {L"claim", write_unsent_request(request_kept(one_day, "claim-link"))},
        {L"writing", write_unsent_request(request_kept(one_day, "writing-link"))},
        {L"notes", "precious notes"},
    };
    for (const auto& [name, bytes] : targets) {
        std::ofstream file(std::filesystem::path(outside + L"\\" + name), std::ios::binary);
        file << bytes;
    }
    const std::size_t before = server.request_count();
    exchange_once(120);
    EXPECT_EQ(before + 1, server.request_count()) << "its own request alone";
    for (const auto& [name, bytes] : targets)
        EXPECT_EQ(bytes, file_bytes(outside + L"\\" + name)) << testing::PrintToString(name);
    EXPECT_EQ(links, folder_names()) << "the links stay, under their names";
    // Another exchange finds the same, and a kept request of its own is written beside them.
    server.script(L"unsent", "status: 503\n", "");
    exchange_once(130);
    std::vector<std::wstring> now = folder_names();
    EXPECT_EQ(6u, now.size());
    for (const auto& [name, bytes] : targets)
        EXPECT_EQ(bytes, file_bytes(outside + L"\\" + name)) << testing::PrintToString(name);
    for (const std::wstring& name : now)
        if (std::find(links.begin(), links.end(), name) == links.end())
            ::DeleteFileW((unsent_folder() + name).c_str());
}

TEST_F(UnsentReports, TheLimitsOfWhatIsKept) {
    // A well-formed request of the row's site.
    const auto good = [](UnsentReports& t) {
        // The planters reach the fixture through a reference to the base class, where a derived
        // test may not call protected members; this is why request_kept() is public.
        return write_unsent_request(t.request_kept(one_day, "good"));
    };
    // Each row plants files, runs one exchange for an error of its own and states what remains,
    // how many requests reached the site and which line was written down. `requests` includes the
    // error's own, so 1 means that no kept request was sent.
    const struct {
        const char* row;
        std::function<void(UnsentReports&)> plant_files;
        // "False" and "false" both appear among the rows: either spelling turns off keeping and
        // sending alike.
        std::map<std::wstring, std::wstring> settings;
        bool site_answers; // the error's own exchange brings a diagnosis
        std::size_t kept_after;
        std::size_t requests;     // the site receives
        const char* written_down; // a part of the debugger output, or null
    } rows[] = {
        {"the 51st request drops the oldest",
         [](UnsentReports& t) {
             // Planted from the oldest, n50, to the newest, n1. The site answers 503, so none is
             // sent; the failed request becomes the 51st file and n50 has to make room.
             for (int i = 50; i >= 1; --i)
                 plant_request(t.request_kept(i * ticks_per_second, "n" + std::to_string(i)));
         },
         {},
         false,
         50,
         1,
         "removed: beyond the 50 newest"},
        {"a request 31 days old is dropped unsent",
         [](UnsentReports& t) { plant_request(t.request_kept(31 * one_day, "old")); },
         {},
         true,
         0,
         1,
         "removed: older than 30 days"},
        {"a request 29 days old is sent",
         [](UnsentReports& t) { plant_request(t.request_kept(29 * one_day, "young")); },
         {},
         true,
         0,
         2,
         nullptr},
        {"a truncated file is removed unsent",
         [&](UnsentReports& t) {
             const std::string file = good(t);
             // One byte short is enough for removal. The name carries the time 1, yet the expected
             // line speaks of the form and not of the age.
             plant(kept_file_name(1, 1, 1), file.substr(0, file.size() - 1));
         },
         {},
         true,
         0,
         1,
         "removed: cannot be read or is not of the kept form"},
        {"an empty file is removed unsent",
         [](UnsentReports&) { plant(kept_file_name(1, 1, 2), ""); },
         {},
         true,
         0,
         1,
         "removed: cannot be read or is not of the kept form"},
        {"a foreign file under a kept name is removed unsent",
         [](UnsentReports&) { plant(kept_file_name(1, 1, 3), "Planted=foreign"); },
         {},
         true,
         0,
         1,
         "removed: cannot be read or is not of the kept form"},
        {"a file of a foreign name is removed unsent",
         [&](UnsentReports& t) { plant(L"notes.txt", good(t)); },
         {},
         true,
         0,
         1,
         "notes.txt removed: not a kept request"},
        {"a write abandoned half-way is removed",
         [&](UnsentReports& t) {
             // The bytes are a complete request; the name alone marks the file as a write that was
             // never finished.
             plant(writing_file_name(kept_file_name(file_time_now() - one_day, 1, 4)), good(t));
         },
         {},
         true,
         0,
         1,
         "removed: left half-written"},
        {"a claim its sender abandoned is put back and sent",
         [&](UnsentReports& t) {
             // The kept name inside the claim carries the time 1, while the request itself is a
             // day old. That it is still sent shows that its age is read from the contents, not
             // from the name.
             plant(claimed_file_name(kept_file_name(1, 1, 5), file_time_now() - one_day, 1),
                   good(t));
         },
         {},
         true,
         0,
         2,
         "put back: its sender ended"},
        {"KeepUnsentReports False keeps nothing",
         [](UnsentReports&) {},
         {{L"KeepUnsentReports", L"False"}},
         false,
         0,
         1,
         nullptr},
        {"KeepUnsentReports false sends nothing",
         [](UnsentReports& t) { plant_request(t.request_kept(one_day, "off")); },
         {{L"KeepUnsentReports", L"false"}},
         true,
         1,
         1,
         nullptr},
        {"KeepUnsentReports True keeps",
         [](UnsentReports&) {},
         {{L"KeepUnsentReports", L"True"}},
         false,
         1,
         1,
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        clear_unsent_folder();
        const std::wstring script = L"limits-" + std::to_wstring(&row - rows);
        if (row.site_answers)
            server.script(script, "", example_reply());
        else
            server.script(script, "status: 503\n", "");
        site = server.url(L"diagnose?script=" + script);
        row.plant_files(*this);
        const std::vector<std::wstring> before_call = folder_names();
        // Remembers the planted names, so that a file the exchange adds can be told from them
        // afterwards.
        const std::set<std::wstring> planted(before_call.begin(), before_call.end());
        const std::size_t before = server.request_count();
        // Has to be listening before the exchange starts, or the lines about removed files would
        // be missed.
        debug_output_listener output;
        exchange_once(120, row.settings);
        EXPECT_EQ(before + row.requests, server.request_count());
        // Request before + 1 is the error's own, so the kept ones start at before + 2.
        for (std::size_t n = before + 2; n <= server.request_count(); ++n)
            EXPECT_EQ(0u, request_body(server.request(n)).find("Planted=")) << "only kept ones";
        const std::vector<std::wstring> after = folder_names();
        EXPECT_EQ(row.kept_after, after.size());
        EXPECT_EQ(after.size(), kept_requests().size()) << "nothing but kept requests stays";
        if (row.written_down) {
            ::Sleep(100);
            // Both texts have to stand in the same line; other debugger output may be mixed in
            // between.
            const std::vector<std::string> lines = output.received();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.find("unsent diagnosis request") != std::string::npos &&
                       line.find(row.written_down) != std::string::npos;
            })) << row.written_down;
        }
        // The row is recognised by its text. If the row is renamed, this comparison must change
        // too, or the checks below are silently skipped.
        if (std::string(row.row) == "the 51st request drops the oldest") {
            const std::map<std::wstring, unsent_request> kept = kept_requests();
            for (const auto& [name, request] : kept)
                EXPECT_NE("Planted=n50", request.body) << "the oldest went";
            // Of the 50 files left, 49 were planted and one has a name that was not there before
            // the call.
            EXPECT_EQ(1u,
                      std::count_if(after.begin(), after.end(),
                                    [&](const std::wstring& name) { return !planted.count(name); }))
                << "the new one stays";
        }
    }
}

TEST_F(UnsentReports, TwoProcessesSendingAtOnceSendEachKeptRequestOnce) {
    // Each answer takes a while, so that the two processes send side by side.
    server.script(L"twice", "delay: 0.3\n", example_reply());
    site = server.url(L"diagnose?script=twice");
    std::set<std::string> planted;
    // Eight fit within what two processes may send at five a call, so the folder can be empty at
    // the end.
    for (int i = 1; i <= 8; ++i) {
        const unsent_request request = request_kept(i * ticks_per_second, "r" + std::to_string(i));
        plant_request(request);
        planted.insert(request.body);
    }
    // The started processes set up nothing themselves; they take the site's address and the
    // unattended mode from the settings made here.
    application_settings settings({{L"WebHelpURL", site}, {L"Unattended", L"True"}});
    const std::size_t before = server.request_count();
    std::vector<unique_handle> processes;
    for (const wchar_t* line : {L"121", L"122"}) {
        // Two different lines give the two processes separate stored diagnoses. They are noted
        // here because the started test has no fixture to delete them.
        stored_files.push_back(GetReportFilename(signature_at(std::stoi(line))));
        ::SetEnvironmentVariableW(L"TARQUEL_UNSENT_LINE", line);
        // The started test is disabled so that ordinary runs pass it by; it needs both the extra
        // flag and the filter. It reads its line from the environment, which is copied when a
        // process is created, so setting the second line does not disturb the first process.
        std::wstring command = L"\"" + this_module_path() +
                               L"\" --gtest_also_run_disabled_tests "
                               L"--gtest_filter=UnsentReportsHost.DISABLED_OneUnattendedError";
        // Its output goes nowhere: a Wine program beside a running one must not share its pipes.
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        const unique_file nowhere(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                                OPEN_EXISTING, 0, nullptr));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = startup.hStdOutput = startup.hStdError = nowhere.get();
        PROCESS_INFORMATION started{};
        // The command is a writable string because CreateProcessW may change the buffer it is
        // given. Handles are inherited so that the NUL handle is valid in the new process.
        ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                     nullptr, &startup, &started));
        ::CloseHandle(started.hThread);
        // The process handle is owned from here on, and is needed below to wait and to read the
        // exit code.
        processes.emplace_back(started.hProcess);
    }
    ::SetEnvironmentVariableW(L"TARQUEL_UNSENT_LINE", nullptr);
    for (const unique_handle& process : processes) {
        ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(process.get(), 60000));
        // Starts as a failure, so an exit code that cannot be read does not pass for success. A
        // failed expectation in the started test arrives here as a non-zero code.
        DWORD code = 1;
        ::GetExitCodeProcess(process.get(), &code);
        EXPECT_EQ(0u, code);
    }
    const std::map<std::string, int> bodies = bodies_since(server, before);
    EXPECT_EQ(10u, server.request_count() - before) << "two of their own, each kept one once";
    for (const std::string& body : planted) {
        SCOPED_TRACE(body);
        const auto found = bodies.find(body);
        // A body that never came counts as 0, so a lost request fails just as one sent twice does.
        EXPECT_EQ(1, found == bodies.end() ? 0 : found->second);
    }
    EXPECT_TRUE(folder_names().empty());
}

// One process of the test above: an unattended error at the line it is given.
TEST(UnsentReportsHost, DISABLED_OneUnattendedError) {
    ErrorDetails details = typical_details();
    details.LineNumber = std::stoi(environment(L"TARQUEL_UNSENT_LINE"));
    ErrorRecord record;
    ErrorHandlerEx(record, details, create_error_dialog, diagnose_unattended);
    EXPECT_EQ(L"Cancel", record.Action);
}

TEST_F(UnsentReports, OneCallSendsWithinTheBudgetAndTheNextCallsTheRest) {
    // A call with nothing kept, for the time of the call's own exchange. Then the first call's
    // kept requests are answered after 2 seconds each, so that the 10 seconds end before the
    // fifth (a budget of requests alone would deliver five); every later answer comes at once.
    server.script(L"budget", "", example_reply());
    // Answers are counted per script: 1 is the reference call, 2 the next call's own exchange and
    // 3 to 7 its first five kept requests.
    for (int n = 3; n <= 7; ++n)
        server.script(L"budget", "delay: 2\n", example_reply(), n);
    site = server.url(L"diagnose?script=budget");
    // Measured on this machine, so that the upper limit below allows for the time the entry itself
    // takes here.
    const ULONGLONG reference_start = ::GetTickCount64();
    occur(120);
    const ULONGLONG own_exchange = ::GetTickCount64() - reference_start;
    std::set<std::string> planted;
    for (int i = 1; i <= 20; ++i) {
        const unsent_request request = request_kept(i * ticks_per_second, "b" + std::to_string(i));
        plant_request(request);
        planted.insert(request.body);
    }
    const std::size_t before = server.request_count();
    const ULONGLONG started = ::GetTickCount64();
    occur(120);
    const ULONGLONG took = ::GetTickCount64() - started;
    EXPECT_GE(took, 10000u) << "the budget's time was used";
    EXPECT_LT(took, own_exchange + 10000 + 2500) << "the 10 seconds and the call's own exchange";
    // Four answers of 2 seconds take 8 of the 10 seconds; the fifth request is begun with what is
    // left but not answered in time.
    EXPECT_EQ(before + 6, server.request_count()) << "its own and five kept ones begun";
    EXPECT_EQ(16u, kept_requests().size()) << "four delivered; the fifth, cut off, stays";

    std::size_t left = 16;
    // With five a call, the 16 go to 11, 6, 1 and 0, so four calls are enough and the loop cannot
    // run on if deliveries stop.
    for (int call = 0; call < 4 && left > 0; ++call) {
        SCOPED_TRACE(testing::Message() << "next call " << call + 1);
        const std::size_t requests = server.request_count();
        exchange_once(120);
        const std::size_t now_left = kept_requests().size();
        EXPECT_EQ(left - std::min<std::size_t>(left, 5), now_left) << "five a call";
        // One request of the call's own, plus one for each file that has gone.
        EXPECT_EQ(requests + 1 + (left - now_left), server.request_count());
        left = now_left;
    }
    EXPECT_TRUE(folder_names().empty());
    // Only the presence of each body is checked, not a count of one: the site received the fifth
    // request before it was cut off and receives it again in a later call.
    const std::map<std::string, int> bodies = bodies_since(server, before);
    for (const std::string& body : planted)
        EXPECT_TRUE(bodies.count(body)) << body;
}

} // namespace
} // namespace tarquel
