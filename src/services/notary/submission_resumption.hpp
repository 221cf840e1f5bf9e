#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/progress.hpp"
#include "core/result.hpp"
#include "services/history/local_store.hpp"
#include "services/notary/journal_entry.hpp"
#include "services/notary/notarization.hpp"
#include "services/notary/notary_client.hpp"
#include "services/packaging/zip.hpp"
#include "services/upload/s3_uploader.hpp"

namespace tollimerra {

// How an unfinished submission was taken up again.
enum class TakeUpKind {
  // It had its file; nothing was sent: what is left is to wait for its verdict.
  AlreadyUploaded,
  // Its upload was finished: in parts, only those the storage lacked.
  UploadFinished,
  // It could not be continued (never created, its upload credentials gone,
  // or its file changed), so the file was submitted anew.
  SubmittedAgain,
};

struct TakenUp {
  TakeUpKind kind = TakeUpKind::AlreadyUploaded;
  // The submission now followed; for SubmittedAgain, the new one (none when
  // its create failed).
  std::optional<std::string> submission_id;
  // Success, or the first failure of what was done to take it up.
  Status outcome;
};

// Carries a submission the journal holds as pending as far as its upload:
// - one with its file already sent is left to wait for its verdict;
// - one cut off during its upload is finished with the credentials kept for
//   it, when the file is still the one hashed (an upload in parts sends only
//   the parts the storage lacks; a single PUT starts over);
// - one whose create answer may have been lost is looked for in the
//   service's history (same name, created after the request was sent)
//   before anything is created again; found, it is recorded, and being
//   unable to receive its file it is given up for a new submission;
// - one never created, or that cannot be continued, is submitted anew and
//   its row marked so.
[[nodiscard]] Result<TakenUp> take_up_submission(const history::JournalSubmission& row, const zip::Packager& packager,
                                                 NotaryClient& notary, const S3Uploader& uploader,
                                                 const std::string& token, const JournalLink& journal,
                                                 const std::shared_ptr<ProgressSink>& progress = nullptr);

}  // namespace tollimerra
