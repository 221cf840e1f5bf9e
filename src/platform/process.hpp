#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tollimerra {

// What a finished child process left behind. The output streams are kept as
// the bytes the tool wrote; callers decode them when they make text of them.
struct ProcessOutput {
  // The exit status, or nothing when a signal ended the process.
  std::optional<int> exit_code;
  // The signal that ended the process, if one did.
  std::optional<int> signal;
  std::string standard_output;
  std::string standard_error;

  [[nodiscard]] bool succeeded() const { return exit_code == 0; }
  // The streams as UTF-8 text, ill-formed sequences replaced by U+FFFD.
  [[nodiscard]] std::string standard_output_text() const;
  [[nodiscard]] std::string standard_error_text() const;
};

// Runs tools as child processes: the program and each argument are separate
// strings handed to the program unchanged (no shell), standard input is
// empty, the environment and working directory are inherited, both output
// streams are captured, and the call returns when the process has ended.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;

  // An error only when the program could not be started or waited for; the
  // text is the system's description (for example "No such file or
  // directory" when the program is not on the search path). Any exit status,
  // zero or not, is an output.
  [[nodiscard]] virtual Result<ProcessOutput> run(const std::string& program,
                                                  const std::vector<std::string>& arguments) = 0;

  // The file `run` would start for `program`, or nothing when there is none.
  [[nodiscard]] virtual std::optional<std::filesystem::path> find(const std::string& program) const = 0;
};

// The first executable regular file named `name` in the directories of
// `search_path` (separated by ':', an empty entry meaning the working
// directory, as in PATH). A name holding a '/' is taken as a path itself.
[[nodiscard]] std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view search_path);
// The same along this process's PATH.
[[nodiscard]] std::optional<std::filesystem::path> find_program(std::string_view name);

// A runner that looks programs up in the PATH this process had when the
// runner was made.
[[nodiscard]] std::unique_ptr<ProcessRunner> make_process_runner();
// A runner that looks programs up in the given search path instead; the
// child still inherits this process's environment unchanged.
[[nodiscard]] std::unique_ptr<ProcessRunner> make_process_runner(std::string search_path);

// A path as a tool argument that cannot be mistaken for an option: a
// relative path that begins with '-' gets a leading "./". Absolute paths and
// all other paths are passed as they are, byte for byte.
[[nodiscard]] std::string safe_path_argument(const std::filesystem::path& path);

// This process's identifier.
[[nodiscard]] std::uint32_t current_process_id();

}  // namespace tollimerra
