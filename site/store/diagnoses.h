#pragma once
// Staff's diagnosis of a signature, and the mail it queues.
#include "site/store/signatures.h"

#include <cstdint>
#include <span>
#include <string>

namespace tarquel::site {

// Staff's diagnoses of signatures.
class diagnosis_store {
  public:
    // Over the store's engine, which outlives this.
    explicit diagnosis_store(database& db) : db_(&db) {}

    // Saves staff's diagnosis. A status "fixed" marks the signature's family fixed in its version
    // (when higher than one marked before; a regression of that version or a lower one is over
    // then); an incident of the family from a higher version later marks it regressed, and
    // queues one mail about it to each account that asked for such mail.
    // When the status becomes "resolved" or "fixed", a mail is queued for
    // each address recorded for the signature that has not had one for that status, however many
    // there are (the outbox records what it is to tell; the mail layer writes it when it sends
    // it). Returns how many were queued. Raises std::invalid_argument with a one-line reason,
    // saving nothing, for a status other than those four, a fix address that is not a plain http://
    // or https:// address, or an action other than none, "Retry" or "Restart": the one check of the
    // console's form and the command line alike. `written` are saved with it as save_article
    // saves them (and refused as it refuses them); the default language is not changed here.
    // Each change of the status or of the rest of the diagnosis goes into the signature's
    // history, by answer.diagnosed_by.
    std::int64_t save(std::int64_t signature_id, const diagnosis& answer, const std::string& now,
                      std::span<const article> written = {});

  private:
    database* db_;
};

} // namespace tarquel::site
