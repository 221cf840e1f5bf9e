#pragma once

#include <memory>

#include "cli/exchange_observer.hpp"
#include "cli/verb_backend.hpp"
#include "commands/command_services.hpp"
#include "core/registry.hpp"
#include "services/apple_api.hpp"

namespace tollimerra {

// The verbs' back end on the program's own services: the notary client
// (whose exchanges are watched to tell a blip from a refusal), submission
// and upload, and the command table for keys, stapling and validation.
class ServiceVerbBackend final : public VerbBackend {
 public:
  // `registry` serves the key and stapling commands.
  ServiceVerbBackend(CommandServices services, const CommandRegistry& registry);

  Result<std::string> submit(const std::filesystem::path& path, const std::function<void()>& starting) override;
  Attempt<SubmissionStatus> status(const std::string& submission_id) override;
  Attempt<std::vector<SubmissionSummary>> history() override;
  Attempt<NotarizationLog> log(const std::string& submission_id) override;
  Attempt<void> staple(const std::filesystem::path& path) override;
  Result<bool> validate(const std::filesystem::path& path) override;
  Result<std::string> test_active_key() override;
  std::optional<EnvironmentKey> environment_key() const override;
  Outcome call(std::string_view command, const Json& arguments) override;

 private:
  // One try with a fresh token: `request` gets the token.
  template <typename T, typename Request>
  Attempt<T> attempt(Request&& request);

  std::shared_ptr<ExchangeObserver> observer_;
  CommandServices services_;
  NotaryClient client_;
  const CommandRegistry& registry_;
};

}  // namespace tollimerra
