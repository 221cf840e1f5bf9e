#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tollimerra {

enum class ArchiveEntryKind { Directory, File, SymbolicLink };

// One entry of an archive made from a folder, as found on disk.
struct ArchiveEntry {
  // The name inside the archive: the folder's own name first, components
  // separated by '/', directories ending in '/'.
  std::string name;
  std::filesystem::path source;
  ArchiveEntryKind kind = ArchiveEntryKind::File;
  // The Unix mode, file type bits included.
  std::uint32_t mode = 0;
  std::time_t modified = 0;
  std::uint64_t size = 0;
  // What a symbolic link points to, byte for byte.
  std::string link_target;
};

// The folder `source` itself and everything below it, depth first, each
// folder's entries ordered by name; or, when `source` is a regular file, that
// file alone. Symbolic links are listed as links and never followed (only
// `source` itself may be a link). Sockets,
// pipes and devices cannot be archived and are left out. Fails with
// "{path}: {system error}" when a part of the tree cannot be read.
[[nodiscard]] Result<std::vector<ArchiveEntry>> list_archive_tree(const std::filesystem::path& source);

}  // namespace tollimerra
