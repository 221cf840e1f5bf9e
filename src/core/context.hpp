#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "core/settings.hpp"
#include "platform/process.hpp"
#include "services/keychain.hpp"
#include "services/stapling/stapler.hpp"
#include "services/zip.hpp"

namespace tollimerra {

// What command bodies reach the outside world through. The application
// builds it once from the platform's back ends; tests build it from fakes,
// stand-ins and short time-outs.
struct CoreContext {
  Endpoints endpoints;
  // One store for the process: it serialises the changes of concurrent commands.
  std::shared_ptr<CredentialStore> credentials;
  // Runs codesign, xcrun and security; packaging has its own tools.
  std::shared_ptr<ProcessRunner> processes;
  zip::PackagingTools packaging;
  // Set when `xcrun` is absent: staple, validate_staple and the Staple and
  // Verify steps then use it instead of `xcrun stapler`.
  std::shared_ptr<const stapling::BuiltInStapler> built_in_stapler;
  // Total time-outs of one request to Apple's services and of one upload.
  std::chrono::milliseconds notary_timeout{30'000};
  std::chrono::milliseconds upload_timeout{600'000};
  // The monotonic clock that durations and the polling limit are read from,
  // and the pause between status requests; tests replace both.
  std::function<std::chrono::steady_clock::time_point()> monotonic_now = [] {
    return std::chrono::steady_clock::now();
  };
  std::function<void(std::chrono::milliseconds)> pause = [](std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
  };
};

}  // namespace tollimerra
