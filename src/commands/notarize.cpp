#include "commands/notarize.hpp"

#include "services/apple_api.hpp"
#include "services/auth.hpp"
#include "services/notarization.hpp"

namespace tollimerra {
namespace {

// Every command starts with a token from the active key; without one it
// fails before packaging anything or sending any request.
template <typename Work>
Result<Json> with_active_token(const CoreContext& context, Work&& work) {
  auto token = get_active_token(*context.credentials);
  if (!token) return failure(token.error());
  return std::forward<Work>(work)(*token);
}

Json summaries_to_json(const std::vector<SubmissionSummary>& summaries) {
  Json array = Json::array();
  for (const auto& summary : summaries) array.push_back(to_json(summary));
  return array;
}

}  // namespace

NamedBodies notarize_commands(const CoreContext& context) {
  return {
      {"submit_for_notarization",
       [context](const Arguments& arguments) {
         return with_active_token(context, [&](const std::string& token) -> Result<Json> {
           auto attempt = submit_file(context, token, arguments.string("filePath"));
           if (!attempt) return failure(attempt.error());
           if (!attempt->outcome) return failure(attempt->outcome.error());
           return Json(*attempt->submission_id);
         });
       }},
      {"check_status",
       [context](const Arguments& arguments) {
         return with_active_token(context, [&](const std::string& token) -> Result<Json> {
           auto status = NotaryClient(context.endpoints, context.notary_timeout)
                             .get_status(token, arguments.string("submissionId"));
           if (!status) return failure(status.error());
           return Json(std::string(verdict_text(*status)));
         });
       }},
      {"get_history",
       [context](const Arguments&) {
         return with_active_token(context, [&](const std::string& token) -> Result<Json> {
           auto history = NotaryClient(context.endpoints, context.notary_timeout).get_history(token);
           if (!history) return failure(history.error());
           return summaries_to_json(*history);
         });
       }},
      {"get_log",
       [context](const Arguments& arguments) {
         return with_active_token(context, [&](const std::string& token) -> Result<Json> {
           auto log =
               NotaryClient(context.endpoints, context.notary_timeout).get_log(token, arguments.string("submissionId"));
           if (!log) return failure(log.error());
           return to_json(*log);
         });
       }},
  };
}

}  // namespace tollimerra
