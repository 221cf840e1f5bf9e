#pragma once

#include "cli/verb_backend.hpp"
#include "commands/command_services.hpp"
#include "core/registry.hpp"
#include "services/notary/notary_client.hpp"

namespace tollimerra {

// The verbs' back end on the program's own services: the notary client,
// submission and upload, and the command table for keys, stapling and
// validation.
class ServiceVerbBackend final : public VerbBackend {
 public:
  // `registry` serves the key and stapling commands.
  ServiceVerbBackend(CommandServices services, const CommandRegistry& registry);

  Result<SubmissionAttempt> submit(const std::filesystem::path& path, const std::function<void()>& starting) override;
  Result<SubmissionStatus> status(const std::string& submission_id) override;
  Result<std::vector<SubmissionSummary>> history() override;
  Result<NotarizationLog> log(const std::string& submission_id) override;
  Status staple(const std::filesystem::path& path) override;
  Result<bool> validate(const std::filesystem::path& path) override;
  Status can_carry_staple(const std::filesystem::path& path) override;
  Result<std::string> test_active_key() override;
  std::optional<EnvironmentKey> environment_key() const override;
  std::optional<std::string> p12_password_variable() const override;
  Result<signing::SignReport> sign(const std::filesystem::path& path, const signing::SignRequest& request) override;
  Outcome call(std::string_view command, const Json& arguments) override;
  Result<std::vector<history::JournalSubmission>> unfinished_submissions() override;
  Result<std::vector<history::JournalSubmission>> local_submissions() override;
  Result<LatestWork> take_up_latest() override;

 private:
  [[nodiscard]] Result<history::SubmissionJournal*> journal() const;

  CommandServices services_;
  NotaryClient client_;
  const CommandRegistry& registry_;
};

}  // namespace tollimerra
