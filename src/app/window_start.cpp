#include "app/window_start.hpp"

#include <iostream>
#include <string>

#include "platform/program_image.hpp"

namespace tollimerra {
namespace {

// The name the window program is given, as process lists show it.
constexpr const char* window_process_name = "tollimerra";

void report_start_failure(const std::string& reason) { std::cerr << "Failed to start the window: " << reason << '\n'; }

}  // namespace

int start_window_program() {
  auto self = running_program_file();
  if (!self) {
    report_start_failure(self.error().text);
    return 1;
  }
  auto started = replace_process_image(self->parent_path() / TOLLIMERRA_WINDOW_PROGRAM, {window_process_name});
  report_start_failure(started.error().text);
  return 1;
}

}  // namespace tollimerra
