/*
 * Each function hands back a macro that the build must define, so a missing definition stops the
 * compile right here.
 */
#include "support/build_paths.hpp"

namespace tollimerra::test_support {

const char* source_dir() { return TOLLIMERRA_BUILD_SOURCE_DIR; }
const char* executable_path() { return TOLLIMERRA_BUILD_EXECUTABLE; }
const char* window_executable_path() { return TOLLIMERRA_BUILD_WINDOW_EXECUTABLE; }
const char* credential_worker_path() { return TOLLIMERRA_BUILD_CREDENTIAL_WORKER; }

}  // namespace tollimerra::test_support
