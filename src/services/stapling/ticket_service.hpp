#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/http_client.hpp"
#include "services/stapling/byte_source.hpp"

namespace tollimerra::stapling {

struct TicketServiceSettings {
  std::string base_url;
  std::optional<std::string> ca_file;
  std::chrono::milliseconds timeout{30'000};
};

struct FoundTicket {
  std::string record_name;
  Bytes ticket;
};

// How the ticket service's failures begin; callers that must tell them
// apart (a ticket not published yet from a broken answer) read these.
inline constexpr std::string_view ticket_service_unreachable = "ticket service unreachable: ";
inline constexpr std::string_view ticket_service_answered = "ticket service answered";
inline constexpr std::string_view no_ticket_for_record = "no ticket for record ";

// The public ticket service: records are looked up by name, without
// authentication. Failures: "ticket service unreachable: " and the
// transport's text; "ticket service answered (HTTP n): " and the body;
// "malformed answer from the ticket service: " and what is wrong;
// "no ticket for record NAME: " and the service's reason (for each name
// asked, joined by "; ").
class TicketService {
 public:
  TicketService(HttpClientFactory make_client, TicketServiceSettings settings)
      : make_client_(std::move(make_client)), settings_(std::move(settings)) {}

  // Asks for all `names` in one request and answers the ticket of the first
  // of them, in the given order, that has one.
  [[nodiscard]] Result<FoundTicket> fetch(const std::vector<std::string>& names) const;

 private:
  HttpClientFactory make_client_;
  TicketServiceSettings settings_;
};

// The body of a lookup request for `names`.
[[nodiscard]] std::string lookup_request_body(const std::vector<std::string>& names);

// Reads a lookup answer: the ticket of the first of `names` that the answer
// holds one for, matched by record name (never by position).
[[nodiscard]] Result<FoundTicket> ticket_from_lookup_answer(std::string_view body,
                                                            const std::vector<std::string>& names);

// Standard base64 with padding; nothing for any other text.
[[nodiscard]] std::optional<Bytes> decode_base64(std::string_view text);

}  // namespace tollimerra::stapling
