/*
 * Builds the bodies of the commands that submit a file to the notary service and ask about earlier
 * submissions. Each body first gets a token from the credential store, then makes its request
 * through its own copy of the notary access and turns the result into JSON. A failure at either
 * stage becomes the command's error. The bodies share ownership of the store, so they stay usable
 * after the caller lets go of its pointer.
 */
#include "commands/notarize.hpp"

#include "services/credentials/active_key_id.hpp"
#include "services/credentials/auth.hpp"
#include "services/notary/notarization.hpp"

namespace tollimerra {
namespace {

// Every command starts with a token from the active key; without one it
// fails before packaging anything or sending any request.
template <typename Work>
Result<Json> with_active_token(CredentialStore& store, Work&& work) {
  auto token = get_active_token(store);
  if (!token) return failure(token.error());
  return std::forward<Work>(work)(*token);
}

// Starts from an explicit array, so an empty history answers [] and not null.
Json summaries_to_json(const std::vector<SubmissionSummary>& summaries) {
  Json array = Json::array();
  for (const auto& summary : summaries) array.push_back(to_json(summary));
  return array;
}

}  // namespace

NamedBodies notarize_commands(const std::shared_ptr<CredentialStore>& store, NotaryAccess notary,
                              std::shared_ptr<const zip::Packager> packager, std::shared_ptr<ProgressSink> progress) {
  return {
      {"submit_for_notarization",
       [store, notary, packager, progress](const Arguments& arguments) {
         // The inner lambda may capture by reference because with_active_token runs it before
         // returning. The outer one outlives this function and so holds copies.
         return with_active_token(*store, [&](const std::string& token) -> Result<Json> {
           NotaryClient client = notary.client();
           auto attempt =
               submit_file(*packager, client, notary.uploader(), token, arguments.string("filePath"), progress,
                           JournalLink{.journal = notary.journal, .key_id = active_key_id(*store)});
           if (!attempt) return failure(attempt.error());
           // An attempt can exist and still carry a failed outcome, so submission_id is
           // dereferenced only after both checks have passed.
           if (!attempt->outcome) return failure(attempt->outcome.error());
           return Json(*attempt->submission_id);
         });
       }},
      {"check_status",
       [store, notary](const Arguments& arguments) {
         return with_active_token(*store, [&](const std::string& token) -> Result<Json> {
           auto status = notary.client().get_status(token, arguments.string("submissionId"));
           if (!status) return failure(status.error());
           return Json(std::string(verdict_text(*status)));
         });
       }},
      {"get_history",
       [store, notary](const Arguments&) {
         return with_active_token(*store, [&](const std::string& token) -> Result<Json> {
           auto history = notary.client().get_history(token);
           if (!history) return failure(history.error());
           return summaries_to_json(*history);
         });
       }},
      {"get_log",
       [store, notary](const Arguments& arguments) {
         return with_active_token(*store, [&](const std::string& token) -> Result<Json> {
           auto log = notary.client().get_log(token, arguments.string("submissionId"));
           if (!log) return failure(log.error());
           // The parsed members for the views that read them, and the log as
           // the service sent it for the view that shows it whole.
           Json answer = to_json(*log);
           answer["raw_text"] = log->raw_text;
           return answer;
         });
       }},
  };
}

}  // namespace tollimerra
