/*
 * Finds the running executable through the link Linux keeps under /proc, and swaps this process
 * for another program with `execv`, handing failures back as text.
 */
#include "platform/program_image.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/system_error.hpp"

namespace tollimerra {

Result<std::filesystem::path> running_program_file() {
  std::error_code error;
  std::filesystem::path file = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return failure("Cannot find the running program: " + error.message());
  return file;
}

Status replace_process_image(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argument_pointers;
  argument_pointers.reserve(arguments.size() + 1);
  // execv takes non-const pointers but does not write through them.
  for (const std::string& argument : arguments) argument_pointers.push_back(const_cast<char*>(argument.c_str()));
  // `execv` finds the end of the list by this null, hence the one extra entry reserved above.
  argument_pointers.push_back(nullptr);
  ::execv(program.c_str(), argument_pointers.data());
  // Reached only on failure, because a successful `execv` does not return.
  return failure(program.string() + ": " + system_error_text(errno));
}

}  // namespace tollimerra
