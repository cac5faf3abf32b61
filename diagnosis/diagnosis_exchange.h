#pragma once
// The diagnosis exchange on its own, without any window: the request to the producer's site, the
// reply read against the grammar, the stored diagnosis written, the recommended action. The
// diagnosis window presents its outcome; an unattended call, which presents nothing, runs it
// even where no window can be made.
#include "core/diagnosis_request.h"
#include "core/error_record.h"
#include "diagnosis/diagnosis_reply.h"

#include <optional>
#include <string>

namespace tarquel {

struct diagnosis_outcome {
    // Empty, or the transfer's failure text after a failed fetch.
    std::wstring LastError;
    // What the reply says; none when there was no reply to read (no request prepared, a failed
    // fetch, a reply beyond diagnosis_reply_limit).
    std::optional<diagnosis_reply> reply;
    // Where the diagnosis comes from, with the retry recommendation when the reply makes it.
    std::wstring header;
    // The stored diagnosis file of the error: the knowledge-base article.
    std::wstring article_file;

    // A complete reply has been read (and, fresh, stored).
    bool diagnosed() const noexcept { return reply && reply->complete; }
};

// Asks the site for a fresh diagnosis when `Filename` is empty, posting `Session` (none: no
// request was prepared, the reply counts as incomplete), otherwise reads the stored diagnosis in
// Error.Diagnosis with the date of `Filename`. A complete fresh reply is stored;
// an incomplete one, or one beyond the size limit, stores nothing. What the site sent never
// raises; other failures (the stored file's date, writing it) go to the standard procedure
// error trap (module "frmDiagnosis", procedure "Diagnose").
diagnosis_outcome exchange_diagnosis(ErrorRecord& Error, const std::wstring& Filename,
                                     diagnosis_session* Session);

// The Filename for exchange_diagnosis: empty (ask the site) when the error asks for a new
// diagnosis or a refresh, otherwise its stored diagnosis file.
std::wstring diagnosis_filename(const ErrorRecord& Error);

} // namespace tarquel
