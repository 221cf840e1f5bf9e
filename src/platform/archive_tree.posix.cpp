/*
 * Lists a folder or a single file as archive entries. The source is checked and named first, then
 * its own entry is added, and `add_children` appends the rest to the same vector, calling itself
 * for each subfolder with that folder's entry name as prefix. The first failure travels up through
 * every level and replaces the whole list, so a caller never gets a partial one.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/utf8.hpp"
#include "platform/archive_tree.hpp"
#include "platform/system_error.hpp"

namespace tollimerra {
namespace {

std::string path_error(const std::filesystem::path& path, const std::string& description) {
  return decode_utf8_lossy(path.native()) + ": " + description;
}

// The folder's own name: its last component as written, or, for paths such
// as "." or "dir/..", the name of the folder they lead to.
std::string top_name(const std::filesystem::path& source) {
  std::filesystem::path name = source.lexically_normal().filename();
  // A trailing slash leaves an empty last component: "dir/App/" gives "App" through its parent
  // path.
  if (name.empty()) name = source.lexically_normal().parent_path().filename();
  if (name.empty() || name == "." || name == "..") {
    std::error_code error;
    name = std::filesystem::weakly_canonical(source, error).filename();
  }
  return name.native();
}

Result<std::string> read_link(const std::filesystem::path& link, std::size_t size_hint) {
  // One byte more than the hint, so a target of the expected length still leaves a byte free: a
  // hint of 100 gives 101, a hint of 10 gives 65.
  std::string target(std::max<std::size_t>(size_hint, 64) + 1, '\0');
  while (true) {
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length < 0) return failure(path_error(link, system_error_text(errno)));
    // `readlink` cuts a long target without an error, so a completely filled buffer may hold only
    // part of it; the loop then doubles the buffer and reads again.
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

Status add_children(const std::filesystem::path& directory, const std::string& directory_name,
                    std::vector<ArchiveEntry>& entries) {
  // Collected in full before descending, so this folder's iterator is closed before a subfolder's
  // is opened.
  std::vector<std::filesystem::path> children;
  std::error_code error;
  for (std::filesystem::directory_iterator iterator(directory, error), end; !error && iterator != end;
       iterator.increment(error)) {
    children.push_back(iterator->path());
  }
  // An error also ends the loop above; without this check a half-read folder would pass for a
  // complete one.
  if (error) return failure(path_error(directory, error.message()));
  std::sort(children.begin(), children.end(),
            [](const auto& left, const auto& right) { return left.filename().native() < right.filename().native(); });

  for (const auto& child : children) {
    struct stat status {};
    // `lstat` describes a link itself, so a link to a folder is not descended into.
    if (::lstat(child.c_str(), &status) != 0) return failure(path_error(child, system_error_text(errno)));
    ArchiveEntry entry;
    entry.name = directory_name + child.filename().native();
    entry.source = child;
    entry.mode = static_cast<std::uint32_t>(status.st_mode);
    entry.modified = status.st_mtime;
    if (S_ISDIR(status.st_mode)) {
      entry.kind = ArchiveEntryKind::Directory;
      entry.name += '/';
      // Copied because the entry is moved away next, while the children still need its name, slash
      // included, as their prefix.
      std::string name = entry.name;
      entries.push_back(std::move(entry));
      if (auto added = add_children(child, name, entries); !added) return added;
    } else if (S_ISREG(status.st_mode)) {
      entry.kind = ArchiveEntryKind::File;
      entry.size = static_cast<std::uint64_t>(status.st_size);
      entries.push_back(std::move(entry));
    } else if (S_ISLNK(status.st_mode)) {
      auto target = read_link(child, static_cast<std::size_t>(status.st_size));
      if (!target) return failure(target.error());
      entry.kind = ArchiveEntryKind::SymbolicLink;
      entry.link_target = std::move(*target);
      // Taken from the text actually read, which may differ in length from the earlier `st_size`.
      entry.size = entry.link_target.size();
      entries.push_back(std::move(entry));
    }
  }
  return {};
}

}  // namespace

Result<std::vector<ArchiveEntry>> list_archive_tree(const std::filesystem::path& source) {
  struct stat status {};
  // `stat` follows links, so a source that is a link gets the mode, time and size of what it leads
  // to.
  if (::stat(source.c_str(), &status) != 0) return failure(path_error(source, system_error_text(errno)));
  if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)) {
    return failure(path_error(source, "not a folder or a regular file"));
  }
  const std::string name = top_name(source);
  if (name.empty() || name == "/") return failure(path_error(source, "cannot archive a root folder"));

  std::vector<ArchiveEntry> entries;
  ArchiveEntry top;
  top.source = source;
  top.mode = static_cast<std::uint32_t>(status.st_mode);
  top.modified = status.st_mtime;
  if (S_ISREG(status.st_mode)) {
    // A single file is archived as the one entry of its archive.
    top.name = name;
    top.kind = ArchiveEntryKind::File;
    top.size = static_cast<std::uint64_t>(status.st_size);
    entries.push_back(top);
    return entries;
  }
  top.name = name + '/';
  top.kind = ArchiveEntryKind::Directory;
  entries.push_back(top);
  if (auto added = add_children(source, top.name, entries); !added) return failure(added.error());
  return entries;
}

}  // namespace tollimerra
