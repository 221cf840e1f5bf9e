#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tollimerra {

// The executable file this process runs, with every symbolic link resolved,
// so that programs installed beside it can be found wherever it was started
// from.
[[nodiscard]] Result<std::filesystem::path> running_program_file();

// Runs the executable at `program` in place of this process: same process
// identifier, environment, open standard streams and parent, with
// `arguments` as its argument list (the first being the name it is given).
// Returns only when the program could not be started; the error is then the
// path and the system loader's reason ("…: No such file or directory").
[[nodiscard]] Status replace_process_image(const std::filesystem::path& program,
                                           const std::vector<std::string>& arguments);

}  // namespace tollimerra
