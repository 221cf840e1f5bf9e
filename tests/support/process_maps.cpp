/*
 * Reads a process's memory map as text and picks out the mapped files whose names begin like the
 * window toolkit's libraries.
 */
#include "support/process_maps.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

#include "support/temp_directory.hpp"
#include "support/text_lines.hpp"

namespace tollimerra::testing {

std::string process_maps(pid_t pid) { return read_file("/proc/" + std::to_string(pid) + "/maps"); }

std::vector<std::string> window_toolkit_files(const std::string& maps) {
  static constexpr std::array<std::string_view, 3> toolkit_prefixes{"libgtk", "libwebkit", "libjavascriptcoregtk"};
  std::vector<std::string> found;
  for (const std::string& line : lines_of(maps)) {
    const auto path_start = line.find('/');
    // Anonymous mappings and entries such as [heap] have no slash and so name no file.
    if (path_start == std::string::npos) continue;
    const std::string path = line.substr(path_start);
    const std::string name = std::filesystem::path(path).filename().string();
    const bool toolkit =
        std::ranges::any_of(toolkit_prefixes, [&](std::string_view prefix) { return name.starts_with(prefix); });
    // A library is mapped in several segments, so its path recurs over several lines; it is kept
    // once, in order of first appearance.
    if (toolkit && std::ranges::find(found, path) == found.end()) found.push_back(path);
  }
  return found;
}

}  // namespace tollimerra::testing
