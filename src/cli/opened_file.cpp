/*
 * Turns a command line of exactly one argument into the address or normalized absolute path to
 * open, or into nothing.
 */
#include "cli/opened_file.hpp"

#include <filesystem>
#include <system_error>

namespace tollimerra {

std::optional<std::string> file_to_open(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return std::nullopt;
  const std::string& argument = arguments.front();
  if (argument.starts_with("file://")) return argument;
  if (argument.empty() || argument.starts_with("-")) return std::nullopt;
  std::error_code error;
  // With an error code, a failed lookup counts as nothing to open instead of throwing.
  if (!std::filesystem::exists(argument, error)) return std::nullopt;
  std::filesystem::path absolute = std::filesystem::absolute(argument, error);
  if (error) return std::nullopt;
  return absolute.lexically_normal().string();
}

}  // namespace tollimerra
