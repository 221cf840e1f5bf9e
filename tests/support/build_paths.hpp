#pragma once

// Where the tests find the source tree and the programs the build made. The
// paths are compiled into one file only, so that every other test source is
// the same in any checkout and a compiler cache can share its objects.
// Every test source sees this header (it is included on the command line).

namespace tollimerra::test_support {

[[nodiscard]] const char* source_dir();
[[nodiscard]] const char* executable_path();
// The window program that `tollimerra` starts, beside it.
[[nodiscard]] const char* window_executable_path();
[[nodiscard]] const char* credential_worker_path();

}  // namespace tollimerra::test_support

#define TOLLIMERRA_SOURCE_DIR (::tollimerra::test_support::source_dir())
#define TOLLIMERRA_EXECUTABLE (::tollimerra::test_support::executable_path())
#define TOLLIMERRA_WINDOW_EXECUTABLE (::tollimerra::test_support::window_executable_path())
#define TOLLIMERRA_CREDENTIAL_WORKER (::tollimerra::test_support::credential_worker_path())
