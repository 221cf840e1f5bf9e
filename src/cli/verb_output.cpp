/*
 * Turns results into the text and JSON that the verbs write. The functions keep no state and touch
 * no stream: they return a value, and the caller picks where it goes. Those for people build lines
 * and pass outside text through printable(); those for scripts build a Json value with the text
 * unchanged, which json_line() then makes into one line.
 */
#include "cli/verb_output.hpp"

#include "core/error_kind_name.hpp"
#include "core/utf8.hpp"

namespace tollimerra {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// C1 controls (U+0080 to U+009F) are two bytes in UTF-8: C2 80 to C2 9F.
bool is_c1_control(std::string_view text, std::size_t index) {
  // The pair is tested, not one byte, since 80 to 9F also occur as later bytes of ordinary
  // characters. The length test comes before the second byte is read.
  return static_cast<unsigned char>(text[index]) == 0xC2 && index + 1 < text.size() &&
         static_cast<unsigned char>(text[index + 1]) >= 0x80 && static_cast<unsigned char>(text[index + 1]) <= 0x9F;
}

}  // namespace

std::string printable(std::string_view text) {
  const std::string decoded = decode_utf8_lossy(text);
  std::string safe;
  safe.reserve(decoded.size());
  for (std::size_t index = 0; index < decoded.size(); ++index) {
    const auto byte = static_cast<unsigned char>(decoded[index]);
    // A tab passes, but line feeds and carriage returns are replaced, so a field with a line break
    // in it cannot split the one-line records below.
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
      safe += replacement;
    } else if (is_c1_control(decoded, index)) {
      safe += replacement;
      // Steps over the second byte too: C2 9B becomes one U+FFFD, where otherwise the 9B would be
      // added alone and break the UTF-8.
      ++index;
    } else {
      safe += decoded[index];
    }
  }
  return safe;
}

std::string log_issue_lines(const NotarizationLog& log) {
  std::string lines;
  for (const LogIssue& issue : log.issues) {
    lines += printable(issue.severity) + ": ";
    if (issue.path) lines += printable(*issue.path) + ": ";
    lines += printable(issue.message);
    if (issue.architecture) lines += " (" + printable(*issue.architecture) + ")";
    lines += '\n';
  }
  return lines;
}

std::string history_lines(const std::vector<SubmissionSummary>& history) {
  std::string lines;
  for (const SubmissionSummary& summary : history) {
    lines += printable(summary.id) + '\t' + std::string(to_text(summary.status)) + '\t' +
             printable(summary.created_date) + '\t' + printable(summary.name) + '\n';
  }
  return lines;
}

Json job_object(const history::JournalSubmission& row) {
  const auto upload_word = [](history::UploadState state) {
    switch (state) {
      case history::UploadState::InProgress:
        return "in-progress";
      case history::UploadState::Done:
        return "done";
      case history::UploadState::None:
        break;
    }
    return "none";
  };
  return Json{
      {"id", row.submission_id ? Json(*row.submission_id) : Json(nullptr)},
      {"name", row.submission_name},
      {"filePath", row.file_path},
      {"status", row.status},
      {"createdAt", row.created_at},
      {"upload", upload_word(row.upload.state)},
      {"ownerProcess", row.owner_process ? Json(*row.owner_process) : Json(nullptr)},
  };
}

Json history_entry_object(const history::HistoryEntry& entry) {
  Json object{
      {"id", entry.id ? Json(*entry.id) : Json(nullptr)},
      {"name", entry.name},
      {"status", entry.status},
      {"created_date", entry.created_date},
      {"local", entry.source == history::HistorySource::LocalOnly},
  };
  // Left out when there is no file, unlike "id", which is then present as null.
  if (entry.file_path) object["filePath"] = *entry.file_path;
  return object;
}

std::string key_lines(const std::vector<CredentialSummary>& keys) {
  std::string lines;
  for (const CredentialSummary& key : keys) {
    lines += printable(key.key_id) + '\t' + printable(key.issuer_id) + '\t' + printable(key.label);
    if (key.is_active) lines += "\tactive";
    lines += '\n';
  }
  return lines;
}

Json submission_object(const std::string& id, SubmissionStatus status, bool timed_out,
                       const std::optional<NotarizationLog>& log) {
  Json object = Json::object();
  object["id"] = id;
  object["status"] = std::string(to_text(status));
  // Present only when true, so a reader must take a missing "timedOut" as false.
  if (timed_out) object["timedOut"] = true;
  if (log) object["log"] = to_json(*log);
  return object;
}

Json failure_object(const Error& error, const std::optional<std::string>& id) {
  Json object = Json::object();
  if (id) object["id"] = *id;
  // The text and kind sit in a nested object, which follow() lifts out with at("error") to add it
  // to a submission's own object.
  object["error"] = Json{{"text", error.text}, {"kind", std::string(error_kind_name(error.kind))}};
  return object;
}

Json keys_object(const std::vector<CredentialSummary>& keys) {
  Json listed = Json::array();
  for (const CredentialSummary& key : keys) {
    listed.push_back(
        Json{{"keyId", key.key_id}, {"issuerId", key.issuer_id}, {"label", key.label}, {"active", key.is_active}});
  }
  return Json{{"keys", std::move(listed)}};
}

// Without the replace handler, dump() throws on invalid UTF-8, which a file name can hold. The
// indent of -1 keeps the value on one line.
std::string json_line(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n'; }

}  // namespace tollimerra
