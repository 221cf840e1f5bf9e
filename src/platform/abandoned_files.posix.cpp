#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <memory>

#include "platform/abandoned_files.hpp"

namespace tollimerra {
namespace {

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

// Archiving a very large bundle over a slow disk still ends within this
// long of the archive's creation; no later change is the maker's.
constexpr std::chrono::hours latest_change_after_creation{24};
// Room for the clock being set back while the file was written.
constexpr std::chrono::hours earliest_change_before_creation{1};

bool changed_when_made(const struct stat& status, std::chrono::system_clock::time_point made_at) {
  const auto changed =
      std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
  return changed >= made_at - earliest_change_before_creation && changed <= made_at + latest_change_after_creation;
}

}  // namespace

void remove_files_of_ended_processes(const std::filesystem::path& directory, const FileOriginReader& origin_of,
                                     const ProcessRunning& running) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is how a folder is held for the *at calls
  const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  const std::unique_ptr<DIR, DirectoryCloser> listing(::fdopendir(descriptor));
  if (!listing) {
    ::close(descriptor);
    return;
  }
  const uid_t user = ::geteuid();
  const auto own_process = static_cast<std::uint32_t>(::getpid());
  // readdir is safe here: no other thread reads this stream.
  // NOLINTNEXTLINE(concurrency-mt-unsafe)
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name(static_cast<const char*>(entry->d_name));
    const auto origin = origin_of(name);
    if (!origin || origin->process_id == own_process) continue;
    // Checked through the folder's descriptor and without following a link,
    // so a name swapped for a link elsewhere is never followed.
    struct stat status {};
    if (::fstatat(descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(status.st_mode) || status.st_uid != user || !changed_when_made(status, origin->made_at)) continue;
    if (running(origin->process_id)) continue;
    ::unlinkat(descriptor, entry->d_name, 0);
  }
}

bool process_exists(std::uint32_t process_id) {
  // kill() reads 0 and negative values as process groups: never ask it those.
  if (process_id == 0 || process_id > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) return true;
  if (::kill(static_cast<pid_t>(process_id), 0) == 0) return true;
  return errno != ESRCH;
}

}  // namespace tollimerra
