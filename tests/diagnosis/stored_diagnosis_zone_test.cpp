// The stored diagnosis is the site's page: where the file system keeps named streams it carries
// the Internet zone's mark, and its own bytes are the reply as received.
#include "diagnosis/frmDiagnosis.h"
#include "tests/diagnosis/diagnosis_test_support.h"
#include "tests/support/fixed_platform.h"
#include "tests/support/recorded_message_boxes.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tarquel {
namespace {

using namespace test;

constexpr char internet_zone[] = "[ZoneTransfer]\r\nZoneId=3\r\n";

// The real machine with a file system of the test's choosing, which Wine's does not keep
// streams; what is written to a file through the platform is recorded, not written.
class stream_platform : public platform {
  public:
    bool streams = true;
    bool writable = true;
    std::vector<std::pair<std::wstring, std::string>> written;

    bool keeps_named_streams(const std::wstring&) override { return streams; }
    bool write_file(const std::wstring& path, std::string_view bytes) override {
        written.emplace_back(path, std::string(bytes));
        return writable;
    }
};

class StoredDiagnosisZone : public testing::Test {
  protected:
    void SetUp() override {
        reset_user_state();
        prepare_session();
        error.WebHelpURL = server.url(L"diagnose?script=zone");
        stored = fresh_stored_file(typical_error_signature);
        server.script(L"zone", "", example_reply());
    }
    void TearDown() override {
        modMain().DiagnosisSession.set(nullptr);
        reset_user_state();
        ::DeleteFileW(stored.c_str());
        // A file system without streams keeps a wrongly written mark as a file of its own.
        ::DeleteFileW((stored + L":Zone.Identifier").c_str());
    }

    local_http_server server;
    ErrorRecord error = typical_error();
    std::wstring stored;
};

TEST_F(StoredDiagnosisZone, AFreshDiagnosisIsMarkedWhereStreamsAreKept) {
    const struct {
        const char* row;
        bool streams, writable, marked;
    } rows[] = {
        {"a file system with streams", true, true, true},
        {"a stream that cannot be written", true, false, true},
        {"a file system without streams", false, true, false},
    };
    recorded_message_boxes boxes;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        ::DeleteFileW(stored.c_str());
        stream_platform system;
        system.streams = row.streams;
        system.writable = row.writable;
        {
            const scoped_platform in_place(system);
            frmDiagnosis diagnosis;
            diagnosis.load();
            EXPECT_TRUE(diagnosis.Diagnose(error));
        }
        EXPECT_EQ(example_reply() + "\r\n", file_bytes(stored)) << "the page as received";
        if (row.marked) {
            ASSERT_EQ(1u, system.written.size());
            EXPECT_EQ(stored + L":Zone.Identifier", system.written[0].first);
            EXPECT_EQ(internet_zone, system.written[0].second);
        } else {
            EXPECT_TRUE(system.written.empty());
        }
    }
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(StoredDiagnosisZone, ShowingTheStoredDiagnosisWritesNoMark) {
    ASSERT_TRUE(store_diagnosis(stored, example_reply(), 0));
    error.Diagnosis = wide(example_reply());
    stream_platform system;
    const scoped_platform in_place(system);
    frmDiagnosis diagnosis;
    diagnosis.load();
    ASSERT_TRUE(diagnosis.Diagnose(error, stored));
    EXPECT_TRUE(system.written.empty());
}

TEST_F(StoredDiagnosisZone, OnTheRealFileSystemTheMarkIsAStreamOrNothing) {
    frmDiagnosis diagnosis;
    diagnosis.load();
    ASSERT_TRUE(diagnosis.Diagnose(error));
    const std::wstring stream = stored + L":Zone.Identifier";
    if (current_platform().keeps_named_streams(stored))
        EXPECT_EQ(internet_zone, file_bytes(stream));
    else
        EXPECT_FALSE(file_exists(stream)) << "no file named after the stream beside the page";
    EXPECT_EQ(example_reply() + "\r\n", file_bytes(stored));
}

} // namespace
} // namespace tarquel
