#include "app/window_start.hpp"

#include <array>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/program_image.hpp"

namespace tollimerra {
namespace {

// The name the window program is given, as process lists show it.
constexpr const char* window_process_name = "tollimerra";

void report_start_failure(const std::string& reason) { std::cerr << "Failed to start the window: " << reason << '\n'; }

// Where the window program may be, first found wins: beside this program in
// the build folder, or in the private program folder of an installation
// (PREFIX/libexec/tollimerra for PREFIX/bin/tollimerra). Both are found from
// this program's own place, so an installation can be moved as a whole.
std::filesystem::path window_program_beside(const std::filesystem::path& self) {
  const std::filesystem::path folder = self.parent_path();
  const std::array candidates = {folder / TOLLIMERRA_WINDOW_PROGRAM,
                                 folder.parent_path() / "libexec" / "tollimerra" / TOLLIMERRA_WINDOW_PROGRAM};
  for (const std::filesystem::path& candidate : candidates) {
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  // Neither is there: starting the first says so with the loader's reason.
  return candidates.front();
}

}  // namespace

int start_window_program(const std::vector<std::string>& opened_files) {
  auto self = running_program_file();
  if (!self) {
    report_start_failure(self.error().text);
    return 1;
  }
  std::vector<std::string> arguments = {window_process_name};
  arguments.insert(arguments.end(), opened_files.begin(), opened_files.end());
  auto started = replace_process_image(window_program_beside(*self), arguments);
  report_start_failure(started.error().text);
  return 1;
}

}  // namespace tollimerra
