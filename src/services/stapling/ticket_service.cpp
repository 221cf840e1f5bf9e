/*
 * Asks the ticket service about a list of record names and returns one ticket. fetch posts the
 * body from lookup_request_body and gives a 2xx answer to ticket_from_lookup_answer, which
 * collects the records by name and then goes through the names in the caller's order. The first
 * name with a ticket wins; without one, the NotFound error gives a reason for each name. An answer
 * of unexpected shape or a ticket that cannot be decoded ends in a Malformed error instead.
 */
#include "services/stapling/ticket_service.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "core/json.hpp"
#include "core/outside_text.hpp"
#include "core/strict_json.hpp"
#include "services/http/http_errors.hpp"

namespace tollimerra::stapling {
namespace {

constexpr std::string_view ticket_magic = "s8ch";
const std::string malformed_answer = "malformed answer from the ticket service: ";

// A ticket service answer that is not the record it should be.
std::unexpected<Error> malformed(const Error& reason) {
  return failure(Error{.kind = ErrorKind::Malformed, .text = malformed_answer + reason.text});
}

// Either a ticket or a refusal: without ticket_base64, `reason` says why there is none.
struct RecordAnswer {
  std::optional<std::string> ticket_base64;
  std::string reason;
};

Result<RecordAnswer> read_record(const nlohmann::json& record) {
  RecordAnswer answer;
  // Either key marks a refusal, even beside a ticket. The reason is preferred over the code, and a
  // fixed text stands in when there is neither.
  if (record.contains("serverErrorCode") || record.contains("reason")) {
    auto reason = strict_json::optional_string(record, "reason", "record");
    auto code = strict_json::optional_string(record, "serverErrorCode", "record");
    if (!reason) return malformed(reason.error());
    if (!code) return malformed(code.error());
    answer.reason = reason->value_or(code->value_or("no reason given"));
    return answer;
  }
  auto fields = strict_json::required_object(record, "fields", "record");
  if (!fields) return malformed(fields.error());
  auto signed_ticket = strict_json::required_object(**fields, "signedTicket", "fields");
  if (!signed_ticket) return malformed(signed_ticket.error());
  auto value = strict_json::required_string(**signed_ticket, "value", "signedTicket");
  if (!value) return malformed(value.error());
  answer.ticket_base64 = *value;
  return answer;
}

int base64_value(char character) {
  if (character >= 'A' && character <= 'Z') return character - 'A';
  if (character >= 'a' && character <= 'z') return character - 'a' + 26;
  if (character >= '0' && character <= '9') return character - '0' + 52;
  if (character == '+') return 62;
  if (character == '/') return 63;
  return -1;
}

}  // namespace

std::optional<Bytes> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (text.ends_with("==")) {
    padding = 2;
  } else if (text.ends_with('=')) {
    padding = 1;
  }
  Bytes bytes;
  bytes.reserve(text.size() / 4 * 3);
  std::uint32_t group = 0;
  for (std::size_t index = 0; index < text.size(); ++index) {
    int value = 0;
    // Padding counts as zero bits so that the last group fills up; a "=" anywhere before it gives
    // -1 and fails the decoding.
    if (index >= text.size() - padding) {
      value = 0;
    } else {
      value = base64_value(text[index]);
      if (value < 0) return std::nullopt;
    }
    // Four characters of 6 bits make 24 bits, three bytes. "czhjaA==" ends in the group 26, 0, 0,
    // 0, that is 0x680000: it yields 68 00 00, and the resize below drops the last two, leaving
    // the 4 bytes "s8ch".
    group = (group << 6U) | static_cast<std::uint32_t>(value);
    if (index % 4 == 3) {
      bytes.push_back(static_cast<std::uint8_t>(group >> 16U));
      bytes.push_back(static_cast<std::uint8_t>(group >> 8U));
      bytes.push_back(static_cast<std::uint8_t>(group));
      group = 0;
    }
  }
  // Padding implies at least one full group and so 3 bytes, which keeps this from going below
  // zero.
  bytes.resize(bytes.size() - padding);
  return bytes;
}

std::string lookup_request_body(const std::vector<std::string>& names) {
  // Starts as an array so that no names give [] instead of null. One name gives
  // {"records":[{"recordName":"2/2/…"}]}.
  Json records = Json::array();
  for (const auto& name : names) records.push_back(Json{{"recordName", name}});
  return Json{{"records", records}}.dump();
}

Result<FoundTicket> ticket_from_lookup_answer(std::string_view body, const std::vector<std::string>& names) {
  auto document = strict_json::parse(body);
  if (!document) return malformed(document.error());
  if (auto is_object = strict_json::expect_object(*document, "the answer"); !is_object) {
    return malformed(is_object.error());
  }
  auto records = strict_json::required_array(*document, "records", "the answer");
  if (!records) return malformed(records.error());

  std::map<std::string, RecordAnswer> answers;
  for (const auto& record : **records) {
    if (auto is_object = strict_json::expect_object(record, "record"); !is_object) {
      return malformed(is_object.error());
    }
    auto name = strict_json::required_string(record, "recordName", "record");
    if (!name) return malformed(name.error());
    auto answer = read_record(record);
    // read_record has already put the malformed-answer prefix on its errors; malformed() would add
    // it twice.
    if (!answer) return failure(answer.error());
    // Of two records with the same name, the first one counts.
    answers.try_emplace(*name, std::move(*answer));
  }

  std::string missing;
  for (const auto& name : names) {
    auto found = answers.find(name);
    // A name without a ticket is only noted: with names A and B and a ticket for B alone, B's
    // ticket is returned and the note on A is dropped.
    if (found == answers.end() || !found->second.ticket_base64) {
      if (!missing.empty()) missing += "; ";
      missing += std::string(no_ticket_for_record) + name + ": " +
                 (found == answers.end() ? std::string("not in the answer") : outside_text(found->second.reason));
      continue;
    }
    auto ticket = decode_base64(*found->second.ticket_base64);
    // A ticket that does not decode or lacks the magic fails at once; later names are not tried.
    if (!ticket || ticket->size() < ticket_magic.size() ||
        !std::equal(ticket_magic.begin(), ticket_magic.end(), ticket->begin())) {
      return failure(ErrorKind::Malformed, "malformed ticket for record " + name);
    }
    return FoundTicket{name, std::move(*ticket)};
  }
  // Right after the verdict the ticket is often not published yet.
  return failure(ErrorKind::NotFound, missing);
}

Result<FoundTicket> TicketService::fetch(const std::vector<std::string>& names) const {
  HttpClientOptions options{.timeout = settings_.timeout,
                            .ca_file = settings_.ca_file,
                            .allowed_schemes = schemes_for_base_url(settings_.base_url)};
  auto client = make_client_(options);
  if (!client) return failure("Failed to create HTTP client: ", client.error());
  HttpRequest request{.method = "POST",
                      .url = settings_.base_url + "/records/lookup",
                      .headers = {{"Content-Type", "application/json"}},
                      .body = lookup_request_body(names),
                      .file_body = std::nullopt};
  auto response = (*client)->send(request);
  if (!response) return failure(std::string(ticket_service_unreachable), response.error());
  // Refusals of single records are looked for only in a 2xx body; any other status ends the
  // lookup.
  if (response->status < 200 || response->status > 299) {
    return failure(http_status_error(ticket_service_answered, *response));
  }
  return ticket_from_lookup_answer(response->body, names);
}

}  // namespace tollimerra::stapling
