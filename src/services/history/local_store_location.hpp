#pragma once

#include <filesystem>

#include "core/result.hpp"
#include "services/credentials/environment_key.hpp"

namespace tollimerra::history {

// The local store's file name inside its folder.
inline constexpr const char* local_store_file_name = "tollimerra.db";

// Where the local store lives: "tollimerra.db" in $TOLLIMERRA_DATA_DIR when
// it is set, else in "tollimerra" inside $XDG_DATA_HOME, else in
// ~/.local/share/tollimerra. Empty values count as unset, and a relative
// XDG_DATA_HOME is ignored, as the base-directory convention asks; a
// relative TOLLIMERRA_DATA_DIR is a usage error (it would move with the
// working folder). Fails as Usage when no setting gives a folder.
[[nodiscard]] Result<std::filesystem::path> local_store_path(const EnvironmentLookup& environment);

}  // namespace tollimerra::history
