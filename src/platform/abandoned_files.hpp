#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace tollimerra {

// Which process made a file, and when, as the file's name tells.
struct FileOrigin {
  std::uint32_t process_id = 0;
  std::chrono::system_clock::time_point made_at;
};
// Reads a file's origin from its name; nothing for a name that is not of
// the maker's own pattern.
using FileOriginReader = std::function<std::optional<FileOrigin>(std::string_view name)>;
// Whether a process with this identifier still runs.
using ProcessRunning = std::function<bool(std::uint32_t process_id)>;

// Removes what processes that have ended left in `directory`: each regular
// file there (not a link, folder or anything else) that this user owns,
// whose name `origin_of` reads, whose last change falls in the span such a
// file can have (from an hour before the time in its name, for a clock set
// back meanwhile, to a day after it), and whose process `running` says has
// ended. Files of other names, of other users, of this process, and files
// whose times do not fit their names are kept. Best effort: a directory
// that cannot be read, or a file that cannot be removed, is left as it is.
void remove_files_of_ended_processes(const std::filesystem::path& directory, const FileOriginReader& origin_of,
                                     const ProcessRunning& running);

// Whether a process with this identifier exists on this system (one that
// belongs to another user counts too). Identifiers that name no single
// process (0, or beyond the system's range) answer true, so that nothing
// is ever taken for abandoned on their account.
[[nodiscard]] bool process_exists(std::uint32_t process_id);

}  // namespace tollimerra
