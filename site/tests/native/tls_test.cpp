// The site serving HTTPS itself: reports are answered over TLS with Strict-Transport-Security, and
// the handshake is held to the request's deadline as a header is.
#include "site_fixture.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace tarquel::site::testing {
namespace {

// A certificate for 127.0.0.1, signed by its own key, written as PEM files in the test's
// temporary folder and removed afterwards.
struct own_certificate {
    std::string certificate = ::testing::TempDir() + "/site-cert" + std::to_string(::getpid());
    std::string key = certificate + ".key";

    own_certificate() {
        EVP_PKEY* pair = EVP_EC_gen("P-256");
        X509* x509 = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
        X509_gmtime_adj(X509_getm_notBefore(x509), 0);
        X509_gmtime_adj(X509_getm_notAfter(x509), 3600);
        X509_set_pubkey(x509, pair);
        X509_NAME* name = X509_get_subject_name(x509);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(x509, name);
        X509_sign(x509, pair, EVP_sha256());
        if (FILE* file = std::fopen(certificate.c_str(), "w")) {
            PEM_write_X509(file, x509);
            std::fclose(file);
        }
        if (FILE* file = std::fopen(key.c_str(), "w")) {
            PEM_write_PrivateKey(file, pair, nullptr, nullptr, 0, nullptr, nullptr);
            std::fclose(file);
        }
        X509_free(x509);
        EVP_PKEY_free(pair);
    }
    ~own_certificate() {
        std::filesystem::remove(certificate);
        std::filesystem::remove(key);
    }
};

TEST(Tls, AReportIsAnsweredAndAHandshakeThatTricklesIsCutAtItsDeadline) {
    std::signal(SIGPIPE, SIG_IGN); // as the program does: a client gone is a failed write
    const own_certificate own;
    server_settings settings;
    settings.certificate = own.certificate;
    settings.private_key = own.key;
    settings.read_timeout = std::chrono::seconds(1);
    settings.request_deadline = std::chrono::seconds(2);
    served_site site(settings);

    httplib::SSLClient client("127.0.0.1", site.port);
    client.enable_server_certificate_verification(false);
    const auto reply = client.Post("/diagnose", library_body(library_items()),
                                   "application/x-www-form-urlencoded");
    ASSERT_TRUE(reply);
    EXPECT_EQ(200, reply->status);
    EXPECT_NE(std::string::npos, reply->body.find("incidentid:1\r\n"));
    // A browser that met the site over HTTPS does not go to it over HTTP again.
    EXPECT_EQ("max-age=31536000", reply->get_header_value("Strict-Transport-Security"));

    // The head of a handshake record of 512 bytes, then its bytes one each 200 ms.
    const auto start = std::chrono::steady_clock::now();
    site.raw(std::string("\x16\x03\x01\x02\x00", 5) + std::string(512, 'A'),
             std::chrono::milliseconds(200), 5);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_LT(took, std::chrono::milliseconds(4000));
    EXPECT_EQ(1u, site.db.lists().newest_incidents(10).size());
}

} // namespace
} // namespace tarquel::site::testing
