#pragma once
// Users' requests to be told when the error they reported is resolved or fixed.
#include "site/store/keyset.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarquel::site {

struct notification_request {
    std::int64_t id = 0;
    std::int64_t signature_id = 0;
    std::string signature;
    std::string email;
    std::int64_t incident = 0;
    std::string requested_at;
    std::string notified_status; // the status last mailed, "" before any
};

enum class notification_outcome { recorded, already_recorded, unknown_incident };

// The notification requests, made at the exchange and mailed from a diagnosis.
class notification_store {
  public:
    // Over the store's engine, which outlives this.
    explicit notification_store(database& db) : db_(&db) {}

    // Records `email` for the signature of `incident`; an address is kept once per signature.
    notification_outcome request(std::int64_t incident, const std::string& email,
                                 const std::string& now);

    // The newest `limit` requests of a signature (0: of all).
    std::vector<notification_request> requests(std::int64_t signature_id, std::int64_t limit);
    // One page of every signature's requests, newest first (keyed by the request's id), and how
    // many there are.
    list_page<notification_request> page(const page_key& at, std::int64_t size);
    std::int64_t count();

  private:
    database* db_;
};

} // namespace tarquel::site
