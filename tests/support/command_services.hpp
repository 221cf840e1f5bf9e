#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "commands/command_services.hpp"
#include "platform/archiver.hpp"
#include "platform/http_client.hpp"
#include "platform/plist_reader.hpp"

namespace tollimerra::testing {

// Reaching `endpoints` over the real transport, with the application's
// time-outs and the system clock; tests shorten what they need to.
inline NotaryAccess real_notary_access(Endpoints endpoints = {}) {
  return NotaryAccess{
      .endpoints = std::move(endpoints),
      .http = make_http_client,
      .timeouts = ServiceTimeouts{},
      .clock = system_clock(),
  };
}

// This machine's tools and built-in back ends, with temporary archives made
// in `temporary`.
inline zip::PackagingTools machine_packaging_tools(const std::filesystem::path& temporary) {
  return zip::PackagingTools{
      .processes = make_process_runner(),
      .archiver = make_archiver(),
      .plist_reader = make_plist_reader(),
      .temporary_directory = temporary,
      .process_id = current_process_id(),
      .wall_now = [] { return std::chrono::system_clock::now(); },
  };
}

// The system's clocks and real sleeps.
inline Clock real_monotonic_clock() { return system_clock(); }

}  // namespace tollimerra::testing
