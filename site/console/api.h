#pragma once
// The read-only JSON API for dashboards and scripts: GET /api/signatures, /api/signatures/{id},
// /api/signatures/{id}/incidents, /api/incidents/{number} (with its stack's frames, symbolized
// where a symbol file is stored) and /api/search, each with the console's filters and keyset
// pages, behind per-user bearer tokens (tarquel-site token add).
// It sees requests and answers as plain values, as the console does.
#include "site/console/console.h"
#include "site/store/store.h"

namespace tarquel::site {

class api {
  public:
    // `symbols` (may be null) names the frames of an incident's stack.
    api(store& db, stack_symbols* symbols);

    // Every path under this prefix is the API's, answered GET only.
    static constexpr const char* prefix = "/api/";

    // The answer to `request` (its `authorization` the Authorization header): JSON, errors as
    // {"error": "..."} with their status (401 without a token in use, 404, 400, 405). Raises
    // database_error when the store fails.
    console_response handle(const console_request& request);

  private:
    console_response signatures(const console_request& request);
    console_response signature(std::int64_t id);
    console_response incidents_of(std::int64_t id, const console_request& request);
    console_response incident(std::int64_t number);
    console_response search(const console_request& request);

    store& db_;
    stack_symbols* symbols_;
};

} // namespace tarquel::site
