#include <iostream>

#include "lib.hpp"
#include "platform/core_dumps.hpp"

int main(int argc, char** argv) {
  // Before anything else runs: from here on the process may hold key text.
  if (auto disabled = tollimerra::disable_core_dumps(); !disabled) {
    std::cerr << "tollimerra: " << disabled.error() << '\n';
    return 1;
  }
  return tollimerra::run(argc, argv);
}
