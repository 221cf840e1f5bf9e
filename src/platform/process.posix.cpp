/*
 * Runs a tool as a child process with `posix_spawn`, gathers what it writes through two pipes and
 * turns its wait status into an exit code or a signal. A run keeps a fixed order: look the program
 * up, make the pipes, spawn, close the parent's write ends, drain both pipes, then reap the child.
 * Failures travel as `Result` values with the system's text, and `Descriptor` closes whatever is
 * still open on an early return. `find_program` shares `look_up` with a run, so both settle on the
 * same file for a bare name.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "core/utf8.hpp"
#include "platform/process.hpp"
#include "platform/system_error.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration): not every libc declares it

namespace tollimerra {
namespace {

constexpr std::string_view default_search_path = "/usr/bin:/bin";

// The fallback serves only an unset PATH. One that is set but empty is returned as it is, and
// `look_up` reads it as the working directory.
std::string environment_search_path() {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the core never changes its environment
  const char* path = std::getenv("PATH");
  return path != nullptr ? std::string(path) : std::string(default_search_path);
}

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  // The source is left at -1, so one owner closes the number; a second close could hit an
  // unrelated file that has since been given the same number.
  Descriptor(Descriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      close();
      descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
  }
  ~Descriptor() { close(); }

  [[nodiscard]] int get() const { return descriptor_; }
  [[nodiscard]] bool is_open() const { return descriptor_ >= 0; }
  // May be called repeatedly: after the first call the value is -1, so the destructor does nothing
  // for ends that `run` has closed early.
  void close() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
  }

 private:
  int descriptor_ = -1;
};

struct Pipe {
  Descriptor read_end;
  Descriptor write_end;
};

Result<Pipe> make_pipe() {
  std::array<int, 2> ends{};
  // Close-on-exec from the start, so that a child started by another thread
  // at the same moment never inherits our ends.
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return failure(system_error_text(errno));
  return Pipe{Descriptor(ends[0]), Descriptor(ends[1])};
}

// Where a program name leads: the executable found, or the error number
// exec would report (ENOENT when nothing is there, EACCES when only files
// that may not be executed are).
struct Lookup {
  // Also set, without any test of the file, for a name that holds a '/'.
  std::optional<std::filesystem::path> program;
  int error_number = ENOENT;
};

// `exists` is only ever set to true, so the caller must start it at false. It becomes true for
// whatever `stat` finds, a folder included, which lets `look_up` tell a missing file from one that
// cannot be run.
bool is_executable_file(const std::filesystem::path& candidate, bool& exists) {
  struct stat status {};
  if (::stat(candidate.c_str(), &status) != 0) return false;
  exists = true;
  return S_ISREG(status.st_mode) && ::access(candidate.c_str(), X_OK) == 0;
}

Lookup look_up(std::string_view name, std::string_view search_path) {
  if (name.empty()) return {};
  if (name.find('/') != std::string_view::npos) {
    return {std::filesystem::path(name), 0};
  }
  Lookup lookup;
  std::size_t start = 0;
  // The `<=` gives a trailing ':' its empty entry. For "/bin:" (size 5) the first pass ends at 4
  // and sets `start` to 5; the second pass takes the empty piece at 5 as "."; then `start` is 6
  // and the loop ends.
  while (start <= search_path.size()) {
    std::size_t end = search_path.find(':', start);
    if (end == std::string_view::npos) end = search_path.size();
    std::string_view directory = search_path.substr(start, end - start);
    std::filesystem::path candidate = directory.empty() ? std::filesystem::path(".") : std::filesystem::path(directory);
    candidate /= name;
    bool exists = false;
    if (is_executable_file(candidate, exists)) return {candidate, 0};
    // The search goes on, since a later directory may hold a file that can run; EACCES is reported
    // only if none does.
    if (exists) lookup.error_number = EACCES;
    start = end + 1;
  }
  return lookup;
}

// Reads both pipes as the child writes them: a child blocked on a full pipe
// would otherwise never exit, however the reads were ordered.
Status drain(Descriptor& output, Descriptor& error, std::string& output_bytes, std::string& error_bytes) {
  std::array<char, 65536> buffer{};
  while (output.is_open() || error.is_open()) {
    std::array<pollfd, 2> watched{};
    // A closed stream gives -1 here. `poll` skips negative descriptors, so the other stream can be
    // read on alone.
    watched[0] = {output.get(), POLLIN, 0};
    watched[1] = {error.get(), POLLIN, 0};
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return failure(system_error_text(errno));
    }
    for (std::size_t index = 0; index < watched.size(); ++index) {
      // Any event leads to a read, not just POLLIN: a writer hanging up may be reported as POLLHUP
      // alone, and only the read's answer of 0 closes the stream and lets the loop end.
      if (watched[index].fd < 0 || watched[index].revents == 0) continue;
      Descriptor& stream = index == 0 ? output : error;
      std::string& bytes = index == 0 ? output_bytes : error_bytes;
      const ssize_t count = ::read(stream.get(), buffer.data(), buffer.size());
      if (count > 0) {
        bytes.append(buffer.data(), static_cast<std::size_t>(count));
      } else if (count == 0) {
        // Zero means that every copy of the write end is closed, in the child and in whatever
        // inherited it.
        stream.close();
      } else if (errno != EINTR && errno != EAGAIN) {
        return failure(system_error_text(errno));
      }
    }
  }
  return {};
}

// Answers the raw wait status, which `run` takes apart with the W* macros. An interrupted wait is
// repeated, as giving up would leave the child unreaped.
Result<int> wait_for(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return failure(system_error_text(errno));
  }
  return status;
}

class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
};

// Starts the child and answers its identifier; the caller must reap it. The posix_spawn family
// returns error numbers instead of setting `errno`, so `code` is carried from step to step and the
// first failure skips the rest.
Result<pid_t> spawn(const std::filesystem::path& executable, const std::string& program,
                    const std::vector<std::string>& arguments, const Pipe& output, const Pipe& error) {
  SpawnActions actions;
  int code = ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The copies made by dup2 lack close-on-exec, so streams 1 and 2 survive into the tool while the
  // original pipe ends do not. File actions run in the order added, so the copies exist before any
  // closing of higher descriptors.
  if (code == 0) code = ::posix_spawn_file_actions_adddup2(actions.get(), output.write_end.get(), STDOUT_FILENO);
  if (code == 0) code = ::posix_spawn_file_actions_adddup2(actions.get(), error.write_end.get(), STDERR_FILENO);
#if defined(__GLIBC__)
  // Descriptors opened by libraries without close-on-exec stay ours.
  if (code == 0) code = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
#endif
  if (code != 0) return failure(system_error_text(code));

  SpawnAttributes attributes;
  // A tool starts with default signal handling and nothing blocked, whatever
  // this process set up for itself (an ignored SIGPIPE would be inherited).
  sigset_t no_signals;
  sigset_t all_signals;
  ::sigemptyset(&no_signals);
  ::sigfillset(&all_signals);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#if defined(__APPLE__)
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
  // The mask and the default set below take effect only because their flags are set here.
  code = ::posix_spawnattr_setflags(attributes.get(), flags);
  if (code == 0) code = ::posix_spawnattr_setsigmask(attributes.get(), &no_signals);
  if (code == 0) code = ::posix_spawnattr_setsigdefault(attributes.get(), &all_signals);
  if (code != 0) return failure(system_error_text(code));

  std::vector<char*> argv;
  // Room for the program name and the closing null: three arguments make five entries. The
  // pointers borrow from `program` and `arguments`, which must stay unchanged until the spawn call
  // returns.
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));  // NOLINT: exec takes non-const strings it does not change
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));  // NOLINT
  argv.push_back(nullptr);

  pid_t child = 0;
  code = ::posix_spawn(&child, executable.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  if (code != 0) return failure(system_error_text(code));
  return child;
}

class PosixProcessRunner final : public ProcessRunner {
 public:
  explicit PosixProcessRunner(std::string search_path) : search_path_(std::move(search_path)) {}

  Result<ProcessOutput> run(const std::string& program, const std::vector<std::string>& arguments) override {
    Lookup lookup = look_up(program, search_path_);
    // For a bare name the error is ENOENT or EACCES from the lookup. A path with a '/' passes here
    // untested, and the spawn call reports what is wrong with it.
    if (!lookup.program) return failure(system_error_text(lookup.error_number));

    auto output_pipe = make_pipe();
    if (!output_pipe) return failure(output_pipe.error());
    auto error_pipe = make_pipe();
    if (!error_pipe) return failure(error_pipe.error());

    // The tool sees `program` as the caller wrote it as its argument zero, not the path that was
    // found.
    auto child = spawn(*lookup.program, program, arguments, *output_pipe, *error_pipe);
    if (!child) return failure(child.error());
    // Only the child writes now; our copies of the write ends would keep the
    // pipes from ever reaching their end.
    output_pipe->write_end.close();
    error_pipe->write_end.close();

    ProcessOutput output;
    Status drained = drain(output_pipe->read_end, error_pipe->read_end, output.standard_output, output.standard_error);
    // The child is reaped even when reading failed, so that it is not left a
    // zombie; closing our ends first lets a child still writing finish.
    output_pipe->read_end.close();
    error_pipe->read_end.close();
    auto status = wait_for(*child);
    // A failed read is reported ahead of a failed wait, and in both cases the partial output is
    // dropped.
    if (!drained) return failure(drained.error());
    if (!status) return failure(status.error());

    if (WIFEXITED(*status)) output.exit_code = WEXITSTATUS(*status);
    if (WIFSIGNALED(*status)) output.signal = WTERMSIG(*status);
    return output;
  }

  [[nodiscard]] std::optional<std::filesystem::path> find(const std::string& program) const override {
    return find_program(program, search_path_);
  }

 private:
  std::string search_path_;
};

}  // namespace

std::string ProcessOutput::standard_output_text() const { return decode_utf8_lossy(standard_output); }
std::string ProcessOutput::standard_error_text() const { return decode_utf8_lossy(standard_error); }

std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view search_path) {
  Lookup lookup = look_up(name, search_path);
  if (!lookup.program) return std::nullopt;
  // `look_up` returns a name with a '/' unchecked, so the test that bare names have already passed
  // is made here.
  if (name.find('/') != std::string_view::npos) {
    bool exists = false;
    if (!is_executable_file(*lookup.program, exists)) return std::nullopt;
  }
  return lookup.program;
}

std::optional<std::filesystem::path> find_program(std::string_view name) {
  return find_program(name, environment_search_path());
}

std::unique_ptr<ProcessRunner> make_process_runner() { return make_process_runner(environment_search_path()); }

std::unique_ptr<ProcessRunner> make_process_runner(std::string search_path) {
  return std::make_unique<PosixProcessRunner>(std::move(search_path));
}

std::string safe_path_argument(const std::filesystem::path& path) {
  const std::string& native = path.native();
  // For example "-v/a.txt" becomes "./-v/a.txt", the same file, while "a-v.txt" and "/-v" stay
  // unchanged.
  if (path.is_relative() && native.starts_with('-')) return "./" + native;
  return native;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace tollimerra
