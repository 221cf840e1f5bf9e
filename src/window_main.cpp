#include <filesystem>

#include "app/composition_root.hpp"
#include "app/window_application.hpp"
#include "commands/command_table.hpp"
#include "window/process_name.hpp"

// The window program. `tollimerra` with no arguments runs it in its own
// place, naming it "tollimerra", so that only the window loads the window
// toolkit while process lists still show the program the user started.
int main(int argc, char** argv) {
  if (argc > 0) tollimerra::name_this_process(std::filesystem::path(argv[0]).filename().string());
  return tollimerra::run_window_application(tollimerra::make_command_table(tollimerra::compose_services()));
}
