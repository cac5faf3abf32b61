#include "site/store/store.h"

#include "site/store/schema_runner.h"

namespace tarquel::site {

store::store(std::unique_ptr<database> engine, store_use use)
    : db_(std::move(engine)), migration_(run_schema_steps(*db_, use)), incidents_(*db_),
      signatures_(*db_), lists_(*db_), diagnoses_(*db_), notifications_(*db_), outbox_(*db_),
      accounts_(*db_), rates_(*db_) {}

store::store(store&&) noexcept = default;
store::~store() = default;

std::string store::health_problem(const std::string& now) {
    const auto& steps = db_->schema();
    const std::int64_t built_for = steps.empty() ? 0 : steps.back().version;
    std::int64_t version = 0;
    try {
        const auto rows = db_->query("SELECT MAX(version) FROM schema_version");
        version = rows.empty() ? 0 : rows[0].integer(0);
    } catch (const database_error& e) {
        return std::string("the store cannot be reached: ") + e.what();
    }
    if (version != built_for)
        return "the schema is at version " + std::to_string(version) +
               ", this program is built for version " + std::to_string(built_for);
    try {
        db_->transact(
            [&] { db_->query("UPDATE health_writes SET written_at = $1 WHERE id = 1", {now}); });
    } catch (const database_error& e) {
        return std::string("the store cannot commit a write: ") + e.what();
    }
    return {};
}

bool store::shared() const { return db_->shared(); }

} // namespace tarquel::site
