#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "models/submission.hpp"
#include "services/history/local_store.hpp"
#include "services/upload/upload_credential_vault.hpp"

namespace tollimerra::history {

// Which process this is, and how to tell whether another one still runs:
// a submission is taken up only when the process working on it is gone.
struct JournalProcess {
  std::uint32_t self = 0;  // 0: unknown, nothing is owned
  std::function<bool(std::uint32_t process)> alive;
};

// The journal of submissions as a process's commands share it: one
// connection to the local store, opened at the first record and used by one
// command at a time. Every submission path (the window, `serve`, `call`, the
// verbs and workflows) records through it.
class SubmissionJournal {
 public:
  // Told once, in words for the user, when opening moved a damaged store
  // aside and began a new one.
  using Notice = std::function<void(const std::string& message)>;

  // The upload credentials of submissions under way are kept in `secrets`
  // when there is one (never in the database); without, an upload cut off
  // cannot be taken up again.
  SubmissionJournal(std::filesystem::path database_file, WallClock wall_now, Notice notice = {},
                    std::shared_ptr<SecretStore> secrets = nullptr, JournalProcess process = {});

  [[nodiscard]] Result<std::int64_t> record_new_submission(const NewJournalSubmission& submission);
  Status record_file(std::int64_t local_id, std::uint64_t file_size, std::string_view file_sha256);
  Status record_submission_id(std::int64_t local_id, std::string_view submission_id);
  Status record_upload_progress(std::int64_t local_id, const UploadProgress& progress);
  Status record_status(std::int64_t local_id, std::string_view status, StatusFinality finality);
  // By the service's id: for the answers of status and log requests, which
  // may concern a submission this machine did not make.
  Status record_status_of(std::string_view submission_id, std::string_view status, StatusFinality finality);
  Status record_developer_log_of(std::string_view submission_id, std::string_view developer_log_json);

  // The upload credentials of a submission whose upload may have to be
  // taken up again; all fail as Unavailable without a secret store.
  Status keep_upload_credentials(const SubmitResponse& submission);
  [[nodiscard]] Result<std::optional<SubmitResponse>> upload_credentials(const std::string& submission_id);
  Status forget_upload_credentials(const std::string& submission_id);

  // Makes this process the owner of a pending submission before it takes it
  // up; false when it is final or a process still running owns it.
  [[nodiscard]] Result<bool> claim(std::int64_t local_id);

  [[nodiscard]] Result<std::vector<JournalSubmission>> unfinished_submissions();
  [[nodiscard]] Result<std::vector<JournalSubmission>> submissions(const JournalFilter& filter);

  [[nodiscard]] const std::filesystem::path& database_file() const { return database_file_; }

 private:
  // Runs `work` on the open store, opening it first when this is the first
  // use or an earlier opening failed.
  template <typename Work>
  auto with_store(Work&& work) -> decltype(work(std::declval<LocalStore&>()));

  std::mutex mutex_;
  std::filesystem::path database_file_;
  WallClock wall_now_;
  Notice notice_;
  std::optional<UploadCredentialVault> vault_;
  JournalProcess process_;
  std::optional<LocalStore> store_;
};

}  // namespace tollimerra::history
