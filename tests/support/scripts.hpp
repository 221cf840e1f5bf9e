/*
 * Creates a runnable shell script from a body of commands, so that a test can put it where a real
 * program would be called.
 */
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/temp_directory.hpp"

namespace tollimerra::testing {

// Writes an executable shell script, standing in for a tool in tests.
inline std::filesystem::path write_script(const std::filesystem::path& directory, const std::string& name,
                                          std::string_view body) {
  const std::filesystem::path script = directory / name;
  write_file(script, "#!/bin/sh\n" + std::string(body));
  // Replaces the mode outright with 0755, whatever the umask left on the new file; without the
  // execute bits the script could not be started directly.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
  return script;
}

}  // namespace tollimerra::testing
