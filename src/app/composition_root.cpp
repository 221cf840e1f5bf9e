#include "app/composition_root.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include "platform/archiver.hpp"
#include "platform/http_client.hpp"
#include "platform/plist_reader.hpp"
#include "platform/secret_store.hpp"

namespace tollimerra {
namespace {

std::filesystem::path temporary_directory() {
  std::error_code error;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) return "/tmp";
  return temporary;
}

std::int64_t milliseconds_since_epoch() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

CommandServices compose_services() {
  std::shared_ptr<ProcessRunner> processes = make_process_runner();
  return CommandServices{
      .credentials = std::make_shared<CredentialStore>(make_platform_secret_store()),
      .notary =
          NotaryAccess{
              .endpoints = endpoints_from_environment(),
              .http = make_http_client,
              .timeouts = ServiceTimeouts{},
              .wall_clock = [] { return std::chrono::system_clock::now(); },
          },
      .packaging =
          zip::PackagingTools{
              .processes = processes,
              .archiver = make_archiver(),
              .plist_reader = make_plist_reader(),
              .temporary_directory = temporary_directory(),
              .process_id = current_process_id(),
              .now_millis = milliseconds_since_epoch,
          },
      .processes = processes,
      .clock = MonotonicClock{
          .now = [] { return std::chrono::steady_clock::now(); },
          .pause = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); },
      },
  };
}

}  // namespace tollimerra
