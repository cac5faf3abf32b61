#pragma once
// Everything the site keeps, by aggregate: incidents, signatures with staff's diagnosis, the
// console's lists, notification requests, the mail outbox, accounts and sign-in sessions, and
// the counts of the limits. Each is a small class over the one engine, which the store owns and
// whose schema it brings to its last version when it opens it.
#include "site/store/accounts.h"
#include "site/store/database.h"
#include "site/store/diagnoses.h"
#include "site/store/incidents.h"
#include "site/store/lists.h"
#include "site/store/notifications.h"
#include "site/store/outbox.h"
#include "site/store/rate_counts.h"
#include "site/store/schema_runner.h"
#include "site/store/signatures.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarquel::site {

class store {
  public:
    // Brings the engine's schema to its last version; to be read only, checks that it is there
    // (std::invalid_argument when the engine holds none, or an older one). Raises database_error,
    // also for a schema of a newer version of the site (then nothing is changed).
    explicit store(std::unique_ptr<database> engine, store_use use = store_use::work);
    store(store&&) noexcept;
    ~store();

    incident_store& incidents() { return incidents_; }
    signature_store& signatures() { return signatures_; }
    list_reads& lists() { return lists_; }
    diagnosis_store& diagnoses() { return diagnoses_; }
    notification_store& notifications() { return notifications_; }
    mail_outbox& outbox() { return outbox_; }
    account_store& accounts() { return accounts_; }
    rate_counts& rates() { return rates_; }

    // Copies everything `source` holds but its rate counts into this store, which must be empty
    // (std::invalid_argument otherwise), in one transaction; raises database_error when the
    // counts of a table differ after the copy, and then nothing is kept. Returns each table's
    // rows (for the signatures' counts: the incidents counted). The site on `source` should be
    // stopped meanwhile.
    std::vector<std::pair<std::string, std::int64_t>> copy_from(store& source);

    // Why a report could not be recorded now, or "" when it could: the store cannot be reached,
    // its schema is not the one this program was built for (a newer version migrated it, or an
    // older backup was restored), or it cannot commit a write (a full disk, a file locked).
    std::string health_problem(const std::string& now);
    // How the schema moved when this store was opened.
    schema_migration migration() const { return migration_; }
    // Whether several instances can share the store (see database::shared).
    bool shared() const;

  private:
    std::unique_ptr<database> db_;
    schema_migration migration_;
    incident_store incidents_;
    signature_store signatures_;
    list_reads lists_;
    diagnosis_store diagnoses_;
    notification_store notifications_;
    mail_outbox outbox_;
    account_store accounts_;
    rate_counts rates_;
};

} // namespace tarquel::site
