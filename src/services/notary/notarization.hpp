#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/progress.hpp"
#include "core/result.hpp"
#include "services/notary/journal_entry.hpp"
#include "services/notary/notary_client.hpp"
#include "services/packaging/zip.hpp"
#include "services/upload/s3_uploader.hpp"

namespace tollimerra {

// The outcome of a submission whose file could be packaged: the identifier
// is kept as soon as the service has created the submission, so a caller can
// report it even when the upload or the clean-up then fails.
struct SubmissionAttempt {
  std::optional<std::string> submission_id;
  // Success, or the text of the first failure among hashing, creating the
  // submission and uploading; else of the clean-up.
  Status outcome;
};

// Packages the file or bundle, hashes it, creates the submission, uploads
// the file and removes the temporary archive whatever happened after
// packaging. Fails only when packaging fails; nothing is left to clean then.
// Each phase and the bytes hashed and sent are reported to `progress`, when
// there is one. With a journal, the submission is recorded before anything
// is sent (a journal that cannot record it stops the submission there), and
// each later step as it begins.
[[nodiscard]] Result<SubmissionAttempt> submit_file(const zip::Packager& packager, NotaryClient& notary,
                                                    const S3Uploader& uploader, const std::string& token,
                                                    const std::filesystem::path& path,
                                                    const std::shared_ptr<ProgressSink>& progress = nullptr,
                                                    const JournalLink& journal = {});

}  // namespace tollimerra
