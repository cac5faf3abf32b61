// Staff's diagnosis of a signature, and the mail it queues for those who asked to be told.
#include "site/store/diagnoses.h"

#include "site/logic/web_address.h"
#include "site/store/notifications.h"
#include "site/store/outbox.h"

#include <stdexcept>
#include <tuple>

namespace tarquel::site {

namespace {

// Exact, lower-case words only.
bool is_diagnosis_status(std::string_view status) {
    return status == "new" || status == "investigating" || status == "resolved" ||
           status == "fixed";
}

// Why staff's diagnosis cannot be saved, in one line; empty when it can.
std::string diagnosis_refusal(const diagnosis& answer) {
    // The checks run in order and the first that fails gives the reason, so a diagnosis with
    // several faults reports one at a time.
    if (!is_diagnosis_status(answer.status))
        return "the status is new, investigating, resolved or fixed";
    // An empty address is allowed and means there is no fix to link to.
    if (!answer.fix_url.empty() && !is_web_address(answer.fix_url))
        return "the fix address is an http:// or https:// address";
    if (answer.action != "" && answer.action != "Retry" && answer.action != "Restart")
        return "the action is none, Retry or Restart";
    return {};
}

} // namespace

std::int64_t diagnosis_store::save(std::int64_t signature_id, const diagnosis& answer,
                                   const std::string& now, std::span<const article> written) {
    if (const std::string refusal = diagnosis_refusal(answer); !refusal.empty())
        throw std::invalid_argument(refusal);
    std::int64_t queued = 0;
    // Works over the same database, so what it runs below belongs to this transaction and is
    // rolled back with it.
    signature_store signatures(*db_);
    db_->transact([&] {
        // The engine may run this work again after a lost connection; without the reset, mails of
        // the first run would be counted twice.
        queued = 0;
        const auto before = db_->query(
            "SELECT status, fix_url, action FROM signatures WHERE id = $1", {signature_id});
        // An unknown signature is not an error: nothing is written, the articles included, and
        // save returns 0.
        if (before.empty())
            return;
        const sql_row& was = before[0];
        // Compared with the row read before the UPDATE below, so saving an unchanged status leaves
        // no line in the history.
        if (was.text(0) != answer.status)
            signatures.record_change(signature_id, "status",
                                     was.text(0) + " \u2192 " + answer.status, answer.diagnosed_by,
                                     now);
        // Collects the names for one history line: with an article given, a new fix address and
        // the same action it becomes "article, fix address changed". An article is named whenever
        // one is passed, even if its page is the same as before.
        std::string changed = written.empty() ? "" : "article";
        for (const auto& [old_value, value, name] :
             {std::tuple{was.text(1), answer.fix_url, "fix address"},
              std::tuple{was.text(2), answer.action, "action"}})
            if (old_value != value)
                changed += (changed.empty() ? "" : ", ") + std::string(name);
        if (!changed.empty())
            signatures.record_change(signature_id, "diagnosis", changed + " changed",
                                     answer.diagnosed_by, now);
        // An article refused here raises out of the transaction, which also undoes the history
        // lines above.
        for (const article& a : written)
            signatures.write_article(signature_id, a);
        db_->query(
            "UPDATE signatures SET status = $2, fix_url = $3, action = $4, "
            "diagnosed_at = $5, diagnosed_by = $6 WHERE id = $1",
            {signature_id, answer.status, answer.fix_url, answer.action, now, answer.diagnosed_by});
        // Returning from the work commits it: the diagnosis is saved, and the other two statuses
        // queue no mail.
        if (answer.status != "resolved" && answer.status != "fixed")
            return;
        const auto summary = signatures.signature(signature_id);
        if (!summary)
            return;
        // "resolved" queues mail too, but leaves the family's fixed version alone.
        if (answer.status == "fixed")
            signatures.mark_family_fixed(summary->parts);
        for (const notification_request& request :
             notification_store(*db_).requests(signature_id, every_row)) {
            // Saving the same status twice in a row queues one mail per request, while a request
            // already told "resolved" is still told "fixed".
            if (request.notified_status == answer.status)
                continue;
            mail_outbox(*db_).queue_notification_mail(request, answer.status, now);
            // Noted in the transaction that queues the mail, so neither is kept without the other.
            db_->query("UPDATE notifications SET notified_status = $2 WHERE id = $1",
                       {request.id, answer.status});
            ++queued;
        }
    });
    return queued;
}

} // namespace tarquel::site
