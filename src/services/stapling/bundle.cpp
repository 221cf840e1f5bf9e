/*
 * Finds the main executable of an application bundle and gives the place of its stapled ticket.
 * The name from the property list is checked as text first; only then is the path resolved through
 * links and compared with the resolved bundle folder.
 */
#include "services/stapling/bundle.hpp"

#include <system_error>

namespace tollimerra::stapling {
namespace {

// Compares whole path components: /a/App.app2 is not inside /a/App.app, because the relative path
// starts with "..". An empty result means that no relative path exists.
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

Result<std::filesystem::path> main_executable(const std::filesystem::path& bundle, const PlistReader& plists) {
  const std::filesystem::path plist = bundle / "Contents" / "Info.plist";
  std::error_code error;
  if (!std::filesystem::is_regular_file(plist, error)) return failure("missing Contents/Info.plist");
  auto name = plists.read_text(plist, "CFBundleExecutable");
  if (!name || name->empty()) return failure("no CFBundleExecutable in Contents/Info.plist");
  const std::filesystem::path executable = bundle / "Contents" / "MacOS" / *name;
  if (name->find('/') != std::string::npos || *name == "." || *name == "..") {
    return failure("main executable " + *name + " is outside the bundle");
  }
  if (!std::filesystem::exists(executable, error)) return failure("main executable " + *name + " not found");
  // The name and every link on the way are resolved: a signature read from
  // a file elsewhere would name somebody else's ticket.
  auto resolved = std::filesystem::canonical(executable, error);
  // The bundle may itself be reached through a link, so both sides are resolved. Success here
  // clears an error from the call before, but that failure leaves an empty path, which is_inside
  // turns down.
  const auto root = std::filesystem::canonical(bundle, error);
  if (error || !is_inside(resolved, root)) return failure("main executable " + *name + " is outside the bundle");
  if (!std::filesystem::is_regular_file(resolved, error)) {
    return failure("main executable " + *name + " is not a regular file");
  }
  return resolved;
}

std::filesystem::path bundle_staple_path(const std::filesystem::path& bundle) {
  return bundle / "Contents" / "CodeResources";
}

}  // namespace tollimerra::stapling
