#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "app/composition_root.hpp"
#include "app/window_application.hpp"
#include "platform/core_dumps.hpp"
#include "window/process_name.hpp"

// The window program. `tollimerra` with no arguments runs it in its own
// place, naming it "tollimerra", so that only the window loads the window
// toolkit while process lists still show the program the user started.
int main(int argc, char** argv) {
  // Before anything else runs: from here on the process may hold key text.
  if (auto disabled = tollimerra::disable_core_dumps(); !disabled) {
    std::cerr << "tollimerra: " << disabled.error() << '\n';
    return 1;
  }
  if (argc > 0) tollimerra::name_this_process(std::filesystem::path(argv[0]).filename().string());
  auto services = tollimerra::compose_services_for_process();
  if (!services) {
    std::cerr << "tollimerra: " << services.error() << '\n';
    return 2;
  }
  // The arguments are the files `tollimerra FILE` asked the window to open.
  const std::vector<std::string> opened_files(argv + std::min(argc, 1), argv + argc);
  return tollimerra::run_window_application(std::move(*services), opened_files);
}
