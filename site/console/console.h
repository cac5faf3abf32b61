#pragma once
// The support console: server-rendered pages without scripts or outside assets, behind a sign-in.
// It sees requests and answers as plain values; the HTTP face carries them.
#include "site/store/sign_in_limiter.h"
#include "site/store/store.h"
#include "site/symbols/stack_symbols.h"

#include <functional>
#include <map>
#include <memory>
#include <semaphore>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarquel::site {

class api;

// A file a form uploaded: its field's name, the file name the browser gave, its bytes (within
// the request's body, which outlives the request's handling).
struct uploaded_file {
    std::string field;
    std::string file_name;
    std::string_view content;
};

struct console_request {
    std::string method;                       // GET or POST
    std::string path;                         // without the query
    std::map<std::string, std::string> query; // decoded
    std::map<std::string, std::string> form;  // decoded (POST)
    std::string cookie;                       // the Cookie header
    std::string address;                      // the client's
    bool secure = false; // the client reached us over HTTPS (itself, or through a trusted proxy)
    std::string authorization;        // the Authorization header (the API's token)
    std::vector<uploaded_file> files; // of a multipart form (upload_paths)
};

struct console_response {
    int status = 200;
    std::string body;
    std::string content_type = "text/html; charset=utf-8";
    std::string location;   // a redirect's target
    std::string set_cookie; // a Set-Cookie value
    // Further headers of the answer (an export's Link to its next part, Content-Disposition).
    std::vector<std::pair<std::string, std::string>> headers;
};

struct console_settings {
    bool secure_cookies = false;    // always Secure (served over TLS); else as each request came
    std::int64_t sign_in_tries = 5; // attempts for an account before sign-in waits; see
                                    // sign_in_limiter.h
    std::chrono::hours session_length{12};
    // Password hashes computed at once (each takes 64 MiB), and how long a sign-in waits for
    // its turn before its 503.
    std::size_t hashes_at_once = 4;
    std::chrono::seconds hash_wait{10};
    // The symbol files a fault's frames are named by on the incident's page; none when null.
    stack_symbols* symbols = nullptr;
    // The largest request body the HTTP face takes, which bounds an upload in the console.
    std::size_t upload_limit = 8 * 1024 * 1024;
};

class console {
  public:
    // `queued` is told when a diagnosis queued mail (the mail queue's wake), may be empty.
    console(store& db, console_settings settings, std::function<void()> queued);
    ~console();

    // The console's answer to `request`. Raises database_error when the store fails.
    console_response handle(const console_request& request);

    // The paths the console answers: pages (GET) and actions (POST); "/signin" takes both.
    // Every path under api::prefix ("/api/") is the read-only API's, answered here too.
    static const std::vector<std::string>& page_paths();
    static const std::vector<std::string>& action_paths();
    // The actions whose form carries files (multipart/form-data); the others take
    // application/x-www-form-urlencoded only.
    static const std::vector<std::string>& upload_paths();

  private:
    struct signed_in {
        std::string token_hash;
        sign_in_session session;
    };
    std::optional<signed_in> session_of(const console_request& request);
    console_response sign_in_page(const console_request& request, const std::string& message,
                                  int status = 200);
    bool secure(const console_request& request) const;
    console_response sign_in(const console_request& request);
    console_response dashboard(const signed_in& user);
    console_response signatures(const signed_in& user, const console_request& request);
    console_response signature(const signed_in& user, const console_request& request);
    // The Common frames section of signature `id`, which has `incidents` incidents.
    std::string common_frames(std::int64_t id, std::int64_t incidents);
    console_response incident(const signed_in& user, const console_request& request);
    console_response incident_text(const console_request& request);
    console_response save_diagnosis(const signed_in& user, const console_request& request);
    // The article forms' actions: save (or add), remove, make the default.
    console_response change_article(const signed_in& user, const console_request& request);
    // Staff's work on a signature: the section of its page, and the forms it posts.
    std::string work_section(const signature_summary& s, const console_request& request,
                             const std::string& csrf);
    console_response assign_signature(const signed_in& user, const console_request& request);
    console_response set_bug_url(const signed_in& user, const console_request& request);
    console_response add_comment(const signed_in& user, const console_request& request);
    // Each delete shows what it will delete and asks to confirm first; confirmed, it says what
    // it deleted.
    console_response delete_incident(const signed_in& user, const console_request& request);
    console_response delete_contact(const signed_in& user, const console_request& request);
    // The signed-in user's own settings: where the site mails them, and whether regressions.
    console_response settings(const signed_in& user, const std::string& message, int status = 200);
    console_response save_settings(const signed_in& user, const console_request& request);
    console_response search(const signed_in& user, const console_request& request);
    console_response export_incidents(const console_request& request);
    console_response notifications(const signed_in& user, const console_request& request);
    // The administrators' pages (administration.cpp): accounts and symbol files, each shown
    // after its action with what the action did (`message`, HTML).
    console_response users(const signed_in& user, const std::string& message = "",
                           int status = 200);
    console_response user_action(const signed_in& user, const console_request& request);
    console_response symbol_files(const signed_in& user, const std::string& message = "",
                                  int status = 200);
    console_response symbol_action(const signed_in& user, const console_request& request);

    store& db_;
    console_settings settings_;
    std::function<void()> queued_;
    sign_in_limiter limiter_;
    std::string decoy_hash_;
    std::counting_semaphore<256> hashing_;
    std::unique_ptr<api> api_;
};

} // namespace tarquel::site
