#pragma once

#include <filesystem>
#include <memory>

#include "core/result.hpp"
#include "core/settings.hpp"
#include "platform/plist_reader.hpp"
#include "platform/process.hpp"
#include "services/stapling/ticket_service.hpp"

namespace tollimerra::stapling {

// Staples notarization tickets to application bundles, disk images and flat
// packages, and validates such staples, without the platform's own tool.
// Failures are short reasons ("not signed", "unsupported file type", the
// ticket service's texts …) that callers put behind their own prefix.
class BuiltInStapler {
 public:
  BuiltInStapler(TicketService tickets, std::shared_ptr<PlistReader> plists)
      : tickets_(std::move(tickets)), plists_(std::move(plists)) {}

  // Fetches the ticket for the item's record name and writes it into the
  // item, replacing an earlier staple. The item is replaced whole, by a
  // rename, once the stapled version is complete.
  [[nodiscard]] Status staple(const std::filesystem::path& path) const;

  // Succeeds when the item carries a well-formed staple that is byte for
  // byte the ticket the service answers now; otherwise the reason.
  [[nodiscard]] Status validate(const std::filesystem::path& path) const;

 private:
  TicketService tickets_;
  std::shared_ptr<PlistReader> plists_;
};

// Chooses once how items are stapled: nothing when `xcrun` is found (the
// tool is then run as its command lines say), otherwise the built-in stapler
// on the configured ticket service, with a 30-second total time-out per lookup.
[[nodiscard]] std::shared_ptr<const BuiltInStapler> built_in_stapler_unless_xcrun(const ProcessRunner& processes,
                                                                                  const Endpoints& endpoints,
                                                                                  HttpClientFactory make_client,
                                                                                  std::shared_ptr<PlistReader> plists);

}  // namespace tollimerra::stapling
