/*
 * Sorts the text of a failed staple into a transient or a permanent fault. An HTTP status in the
 * text decides first; without one, known phrases do.
 */
#include "cli/staple_fault.hpp"

#include <charconv>

#include "commands/stapler.hpp"
#include "services/stapling/ticket_service.hpp"

namespace tollimerra {
namespace {

// How `xcrun stapler` reports a record the ticket service does not hold yet.
constexpr std::string_view tool_record_not_found = "Record not found";

// The status of "ticket service answered (HTTP n)…"; nothing for other text.
std::optional<unsigned> answered_status(std::string_view reason) {
  if (!reason.starts_with(stapling::ticket_service_answered)) return std::nullopt;
  reason.remove_prefix(stapling::ticket_service_answered.size());
  constexpr std::string_view status_opening = " (HTTP ";
  if (!reason.starts_with(status_opening)) return std::nullopt;
  reason.remove_prefix(status_opening.size());
  unsigned status = 0;
  const auto [end, error] = std::from_chars(reason.data(), reason.data() + reason.size(), status);
  // The digits must end at a `)`: " (HTTP 503)" gives 503, while a text cut off after the digits
  // gives nothing. The end is compared before it is read.
  if (error != std::errc() || end == reason.data() + reason.size() || *end != ')') return std::nullopt;
  return status;
}

bool worth_asking_again(unsigned status) { return status == 408 || status == 429 || (status >= 500 && status <= 599); }

}  // namespace

Fault staple_fault(std::string_view failure_text) {
  // Text without the stapling prefix is not judged here and gets the default Fault.
  if (!failure_text.starts_with(stapling_failed_prefix)) return Fault{};
  const std::string_view reason = failure_text.substr(stapling_failed_prefix.size());
  if (auto status = answered_status(reason)) {
    return Fault{.kind = worth_asking_again(*status) ? FaultKind::Transient : FaultKind::Permanent};
  }
  // The built-in stapler's phrases must open the reason; the tool's words may stand anywhere in
  // it.
  const bool may_pass = reason.starts_with(stapling::no_ticket_for_record) ||
                        reason.starts_with(stapling::ticket_service_unreachable) ||
                        reason.find(tool_record_not_found) != std::string_view::npos;
  return Fault{.kind = may_pass ? FaultKind::Transient : FaultKind::Permanent};
}

}  // namespace tollimerra
