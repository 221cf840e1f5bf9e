#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "models/log.hpp"
#include "models/submission.hpp"

namespace tollimerra::notary_records {

// Decoders of the notary service's answers. Each reads the whole body
// strictly: malformed JSON, a duplicated member, a missing required member
// or one of the wrong JSON type fails with the reader's description.

[[nodiscard]] Result<SubmitResponse> parse_submit_response(std::string_view body);
// The service's status word for one submission.
[[nodiscard]] Result<std::string> parse_status_response(std::string_view body);
[[nodiscard]] Result<std::vector<SubmissionSummary>> parse_history_response(std::string_view body);
// The same through a tree of the whole document. parse_history_response
// reads the usual answer in one pass instead and comes here for the rest.
[[nodiscard]] Result<std::vector<SubmissionSummary>> parse_history_tree(std::string_view body);
// The pre-authorised link of the developer log.
[[nodiscard]] Result<std::string> parse_log_url_response(std::string_view body);
[[nodiscard]] Result<NotarizationLog> parse_developer_log(std::string_view body);

// The body of the create-submission request: "sha256" before "submissionName".
[[nodiscard]] std::string submit_request_body(const std::string& sha256, const std::string& submission_name);

}  // namespace tollimerra::notary_records
