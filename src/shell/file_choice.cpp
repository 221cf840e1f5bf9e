/*
 * Walks a path from its start and cuts it after the first component that names an application
 * bundle; a path without one comes back unchanged.
 */
#include "shell/file_choice.hpp"

namespace tollimerra {

std::string chosen_item(std::string_view absolute_path) {
  constexpr std::string_view bundle_suffix = ".app";
  std::size_t start = 0;
  while (start < absolute_path.size()) {
    std::size_t end = absolute_path.find('/', start);
    if (end == std::string_view::npos) end = absolute_path.size();
    std::string_view component = absolute_path.substr(start, end - start);
    // A bare ".app" has no name before the suffix and does not count. "/A.app/Contents/B.app"
    // gives "/A.app".
    if (component.size() > bundle_suffix.size() && component.ends_with(bundle_suffix)) {
      return std::string(absolute_path.substr(0, end));
    }
    start = end + 1;
  }
  return std::string(absolute_path);
}

}  // namespace tollimerra
