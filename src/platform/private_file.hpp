#pragma once

#include <filesystem>

#include "core/result.hpp"

namespace tollimerra {

enum class FileCreation { Created, AlreadyExists };

// Creates an empty file that only its owner may read and write. The file is
// created exclusively: an existing file, or a symbolic link, at `path` is
// never opened or changed; that answers AlreadyExists. Other failures are the
// system's text.
[[nodiscard]] Result<FileCreation> create_private_file(const std::filesystem::path& path);

// Creates each missing folder on the way to `folder` (mode 0700, readable by
// its owner only); folders that exist are left as they are. Fails as
// FileSystem with the system's text.
Status create_private_folders(const std::filesystem::path& folder);

// Creates a folder that only its owner may enter, list or change (mode
// 0700 from the start, whatever the umask). Fails when anything is at
// `path` already, with the system's text.
[[nodiscard]] Status create_private_directory(const std::filesystem::path& path);

}  // namespace tollimerra
