/*
 * Picks the path of the local store's database from three environment settings, tried in a fixed
 * order until one is usable. It only puts the path together and neither creates the folder nor
 * checks that it exists.
 */
#include "services/history/local_store_location.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tollimerra::history {
namespace {

std::optional<std::filesystem::path> setting(const EnvironmentLookup& environment, std::string_view name) {
  auto value = environment(name);
  if (!value || value->empty()) return std::nullopt;
  return std::filesystem::path(*value);
}

}  // namespace

Result<std::filesystem::path> local_store_path(const EnvironmentLookup& environment) {
  if (auto chosen = setting(environment, "TOLLIMERRA_DATA_DIR")) {
    if (!chosen->is_absolute()) {
      return failure(ErrorKind::Usage, "TOLLIMERRA_DATA_DIR must be an absolute path, not " + chosen->string());
    }
    return *chosen / local_store_file_name;
  }
  // A relative value falls through to the next setting: with XDG_DATA_HOME "data" and HOME
  // "/home/u" the answer is "/home/u/.local/share/tollimerra/tollimerra.db".
  if (auto data_home = setting(environment, "XDG_DATA_HOME"); data_home && data_home->is_absolute()) {
    return *data_home / "tollimerra" / local_store_file_name;
  }
  if (auto home = setting(environment, "HOME"); home && home->is_absolute()) {
    return *home / ".local" / "share" / "tollimerra" / local_store_file_name;
  }
  return failure(ErrorKind::Usage,
                 std::string("no folder for the local store: TOLLIMERRA_DATA_DIR, XDG_DATA_HOME and HOME are unset"));
}

}  // namespace tollimerra::history
