/*
 * Writes a ZIP archive of a file tree with libzip, deflating file data on several threads.
 * create_zip lists the tree and opens the destination, then write_archive registers entry after
 * entry. Registering moves no file data: that happens inside zip_close, which pulls chunks from
 * ParallelDeflate through DeflatedFile and pushes finished bytes through OutputFile into the
 * descriptor. Both classes are libzip source callbacks, so they report errors as -1 plus a
 * zip_error_t and put a readable text aside for write_archive. Files must be collected, indexed
 * and read in one and the same order.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "core/utf8.hpp"
#include "platform/archive_tree.hpp"
#include "platform/archiver.hpp"
#include "platform/parallel_deflate.hpp"
#include "platform/system_error.hpp"

namespace tollimerra {
namespace {

constexpr std::size_t write_buffer_bytes = 1024UL * 1024UL;
// The MS-DOS attribute that marks a directory, for readers that look at it.
constexpr zip_uint32_t dos_directory_attribute = 0x10;

// The bytes of a path need not be valid UTF-8, so the result is for messages, not for opening the
// file.
std::string path_error(const std::filesystem::path& path, const std::string& description) {
  return decode_utf8_lossy(path.native()) + ": " + description;
}

// The archive's output: libzip writes through this source straight into the
// descriptor we opened, buffered, instead of into a temporary file of its
// own that it would rename over the destination.
class OutputFile {
 public:
  OutputFile(int descriptor, std::filesystem::path path) : descriptor_(descriptor), path_(std::move(path)) {}

  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<OutputFile*>(state)->handle(data, length, command);
  }

  // The first failure met while writing, as a text.
  [[nodiscard]] const std::string& failure_text() const { return failure_text_; }

 private:
  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                                              ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                                              ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
      case ZIP_SOURCE_STAT:
        // There is no archive to read yet: libzip then starts a new one.
        zip_error_set(&error_, ZIP_ER_READ, ENOENT);
        return -1;
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_BEGIN_WRITE:
        buffer_.clear();
        buffer_.reserve(write_buffer_bytes);
        position_ = 0;
        end_ = 0;
        if (::ftruncate(descriptor_, 0) != 0) return fail(errno);
        return 0;
      case ZIP_SOURCE_WRITE:
        return write(static_cast<const unsigned char*>(data), length);
      case ZIP_SOURCE_TELL_WRITE:
        // Bytes still in the buffer count as written: with position_ at 4096 and 100 bytes
        // waiting, libzip is told 4196.
        return static_cast<zip_int64_t>(position_ + buffer_.size());
      case ZIP_SOURCE_SEEK_WRITE: {
        // The waiting bytes belong at the old position_, so they go out before it moves; the flush
        // also brings position_ and end_ up to date for the computation below.
        if (!flush()) return -1;
        const zip_int64_t offset = zip_source_seek_compute_offset(position_, end_, data, length, &error_);
        if (offset < 0) return -1;
        position_ = static_cast<zip_uint64_t>(offset);
        return 0;
      }
      case ZIP_SOURCE_COMMIT_WRITE:
        return flush() ? 0 : -1;
      case ZIP_SOURCE_ROLLBACK_WRITE:
        // Drops only what is still buffered. Bytes already flushed stay in the file until
        // create_zip unlinks it.
        buffer_.clear();
        return 0;
      // Nothing to release: this object lives on the stack of write_archive, and create_zip closes
      // the descriptor.
      case ZIP_SOURCE_REMOVE:
      case ZIP_SOURCE_FREE:
      case ZIP_SOURCE_CLOSE:
        return 0;
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  // The buffer size is a threshold, not a cap: 1,048,000 waiting bytes plus 1,000 new ones pass
  // 1,048,576, and all 1,049,000 are flushed together.
  zip_int64_t write(const unsigned char* data, zip_uint64_t length) {
    buffer_.insert(buffer_.end(), data, data + length);
    if (buffer_.size() >= write_buffer_bytes && !flush()) return -1;
    return static_cast<zip_int64_t>(length);
  }

  // Writes the whole buffer at position_, carrying on after short writes and signals, and advances
  // position_ only once everything is out. end_ never shrinks here: after 100 bytes, a seek back
  // to 14 and a write of 12 leave position_ at 26 and end_ at 100.
  bool flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
      const ssize_t count =
          ::pwrite(descriptor_, buffer_.data() + done, buffer_.size() - done, static_cast<off_t>(position_ + done));
      if (count < 0 && errno == EINTR) continue;
      // fail() returns -1, so the comparison yields false.
      if (count < 0) return fail(errno) == 0;
      done += static_cast<std::size_t>(count);
    }
    position_ += buffer_.size();
    end_ = std::max(end_, position_);
    buffer_.clear();
    return true;
  }

  // libzip gets the latest error, while the text stays that of the first, since later failures may
  // only follow from it.
  zip_int64_t fail(int error_number) {
    zip_error_set(&error_, ZIP_ER_WRITE, error_number);
    if (failure_text_.empty()) failure_text_ = path_error(path_, system_error_text(error_number));
    return -1;
  }

  int descriptor_;
  std::filesystem::path path_;
  std::vector<unsigned char> buffer_;
  // The file offset where the first byte of buffer_ belongs.
  zip_uint64_t position_ = 0;
  zip_uint64_t end_ = 0;
  zip_error_t error_{};
  std::string failure_text_;
};

// The data of one regular file, handed to libzip already deflated (so it
// copies it as it is) by the threads of ParallelDeflate. libzip asks for
// the entries' data strictly in the order they were added, which is the
// order the chunks are produced in.
class DeflatedFile {
 public:
  DeflatedFile(ParallelDeflate& chunks, std::size_t input_index, std::uint64_t size, std::time_t modified,
               std::string& failure_text)
      : chunks_(chunks), input_index_(input_index), size_(size), modified_(modified), failure_text_(failure_text) {}

  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* file = static_cast<DeflatedFile*>(state);
    if (command == ZIP_SOURCE_FREE) {
      delete file;  // NOLINT(cppcoreguidelines-owning-memory): libzip owns the source and frees it through here
      return 0;
    }
    return file->handle(data, length, command);
  }

 private:
  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      case ZIP_SOURCE_STAT: {
        auto* status = static_cast<zip_stat_t*>(data);
        zip_stat_init(status);
        // Only fields flagged as valid count. The checksum joins them once the last chunk is used
        // up, because until then crc_ covers just the chunks taken so far.
        status->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_MTIME;
        status->size = size_;
        status->comp_method = ZIP_CM_DEFLATE;
        status->mtime = modified_;
        if (finished_) {
          status->valid |= ZIP_STAT_CRC;
          status->crc = crc_;
        }
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_OPEN:
        return 0;
      case ZIP_SOURCE_READ:
        return read(static_cast<unsigned char*>(data), length);
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  // Fills the destination from the current chunk and fetches the next when that is used up, so one
  // call may span several chunks. With 60 bytes left in the last chunk and room for 100, it copies
  // 60, sets finished_ and returns 60; the next call returns 0, the end of the data. With room for
  // exactly 60, finished_ is set only by that next call.
  zip_int64_t read(unsigned char* destination, zip_uint64_t capacity) {
    zip_uint64_t copied = 0;
    while (copied < capacity) {
      if (offset_ == chunk_.data.size()) {
        if (finished_ || taken_last_) {
          finished_ = true;
          break;
        }
        auto next = chunks_.take(input_index_);
        // The text is shared by the files of one archive, so the first failure is kept; libzip
        // itself learns no more than EIO.
        if (!next) {
          if (failure_text_.empty()) failure_text_ = next.error().text;
          zip_error_set(&error_, ZIP_ER_READ, EIO);
          return -1;
        }
        chunk_ = std::move(*next);
        offset_ = 0;
        // Joins the checksums without going over the data again. The length must count the plain
        // bytes that chunk_.crc covers, not the deflated ones in chunk_.data.
        crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, chunk_.crc, static_cast<z_off_t>(chunk_.length)));
        taken_last_ = chunk_.last;
        continue;
      }
      const auto count =
          static_cast<std::size_t>(std::min<zip_uint64_t>(capacity - copied, chunk_.data.size() - offset_));
      std::copy_n(chunk_.data.begin() + static_cast<std::ptrdiff_t>(offset_), count, destination + copied);
      offset_ += count;
      copied += count;
    }
    return static_cast<zip_int64_t>(copied);
  }

  // When write_archive returns early, the chunks and the failure text are destroyed before the
  // archive frees this object, so handling FREE or CLOSE must not touch either reference.
  ParallelDeflate& chunks_;
  std::size_t input_index_;
  std::uint64_t size_;
  std::time_t modified_;
  std::string& failure_text_;
  DeflatedChunk chunk_;
  std::size_t offset_ = 0;
  std::uint32_t crc_ = 0;
  bool taken_last_ = false;
  bool finished_ = false;
  zip_error_t error_{};
};

// Discarding skips the writing that zip_close does, so an archive abandoned on an early return
// adds nothing to the output.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using OpenArchive = std::unique_ptr<zip_t, ArchiveCloser>;

// The Unix mode goes into the upper 16 bits and the MS-DOS attributes into the lowest: a directory
// with mode 0x41ED gives 0x41ED0010.
zip_uint32_t external_attributes(const ArchiveEntry& entry) {
  zip_uint32_t attributes = (entry.mode & 0xFFFFU) << 16U;
  if (entry.kind == ArchiveEntryKind::Directory) attributes |= dos_directory_attribute;
  return attributes;
}

std::string libzip_text(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }

class LibzipArchiver final : public Archiver {
 public:
  explicit LibzipArchiver(ArchiverOptions options) : options_(options) {
    // hardware_concurrency() may return 0 when the number is unknown, hence the lower bound of one
    // thread.
    if (options_.threads == 0) options_.threads = std::max(1U, std::thread::hardware_concurrency());
    options_.compression_level = std::clamp(options_.compression_level, 1, 9);
  }

  Status create_zip(const std::filesystem::path& source, const std::filesystem::path& destination,
                    ZipDestination kind) override {
    // Listed before the destination is opened, so a tree that cannot be listed leaves the
    // destination alone, and an archive newly created inside the source is not among its own
    // entries.
    auto entries = list_archive_tree(source);
    if (!entries) return failure(entries.error());

    // Not truncated yet, and without waiting should it be a pipe: only a
    // regular file is written to (and removed again after a failure).
    const int creation = kind == ZipDestination::CreateOrOverwrite ? O_CREAT : 0;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg)
    const int descriptor = ::open(destination.c_str(), O_WRONLY | creation | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    // Without O_CREAT a missing destination fails here, as does a symbolic link because of
    // O_NOFOLLOW.
    if (descriptor < 0) return failure(path_error(destination, system_error_text(errno)));
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
      ::close(descriptor);
      return failure(path_error(destination, "not a regular file"));
    }
    Status written = write_archive(*entries, descriptor, destination);
    // close() may be the first to report a failed write, so its result counts too, unless there is
    // an earlier failure to report.
    if (::close(descriptor) != 0 && written) written = failure(path_error(destination, system_error_text(errno)));
    if (!written) ::unlink(destination.c_str());
    return written;
  }

 private:
  Status write_archive(const std::vector<ArchiveEntry>& entries, int descriptor,
                       const std::filesystem::path& destination) const {
    // Declared before the archive so that it outlives it: libzip may still call this source while
    // the archive is discarded.
    OutputFile output(descriptor, destination);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* output_source = zip_source_function_create(&OutputFile::callback, &output, &error);
    if (output_source == nullptr) return failure(path_error(destination, zip_error_strerror(&error)));
    OpenArchive archive(zip_open_from_source(output_source, ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) {
      // A failed open leaves the source with the caller; after a successful one the archive owns
      // it.
      zip_source_free(output_source);
      std::string text = zip_error_strerror(&error);
      zip_error_fini(&error);
      return failure(path_error(destination, text));
    }
    zip_error_fini(&error);

    // add_entry counts input_index up for the same entries that are picked here, in the same
    // order. For a folder, a 10-byte file, an empty file and a 5-byte file, the list holds two
    // inputs, with indexes 0 and 1. Changing one condition without the other would give entries
    // the data of the wrong file.
    std::vector<DeflateInput> inputs;
    for (const auto& entry : entries) {
      if (entry.kind == ArchiveEntryKind::File && entry.size > 0) inputs.push_back({entry.source, entry.size});
    }
    // Declared after the archive so that it is destroyed first: its
    // threads stop before libzip frees the sources that read from it.
    std::string read_failure;
    ParallelDeflate chunks(std::move(inputs), {.level = options_.compression_level,
                                               .threads = options_.threads,
                                               .chunk_bytes = 1024UL * 1024UL,
                                               .chunks_ahead = std::size_t{4} * options_.threads});

    std::size_t input_index = 0;
    for (const auto& entry : entries) {
      auto added = add_entry(archive.get(), entry, chunks, input_index, read_failure);
      if (!added) return failure(added.error().kind, path_error(destination, added.error().text));
    }

    // zip_close frees the archive when it succeeds, and only then.
    zip_t* closing = archive.release();
    if (zip_close(closing) == 0) return {};
    // Owned again, so that it is discarded on return. The causes are then tried from the most
    // specific: a failed read, a failed write, and last libzip's own text.
    archive.reset(closing);
    if (!read_failure.empty()) return failure(read_failure);
    if (!output.failure_text().empty()) return failure(output.failure_text());
    return failure(path_error(destination, libzip_text(archive.get())));
  }

  static Status add_entry(zip_t* archive, const ArchiveEntry& entry, ParallelDeflate& chunks, std::size_t& input_index,
                          std::string& read_failure) {
    zip_int64_t index = -1;
    if (entry.kind == ArchiveEntryKind::Directory) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_GUESS);
    } else {
      zip_source_t* data = nullptr;
      // An empty file also takes its data from link_target, which therefore has to be empty for
      // it.
      const bool stored = entry.kind == ArchiveEntryKind::SymbolicLink || entry.size == 0;
      if (stored) {
        // The entry keeps pointing at the target text until zip_close.
        data = zip_source_buffer(archive, entry.link_target.data(), entry.link_target.size(), 0);
      } else {
        // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): handed to libzip, which frees it
        auto* file = new DeflatedFile(chunks, input_index++, entry.size, entry.modified, read_failure);
        zip_error_t error;
        zip_error_init(&error);
        data = zip_source_function_create(&DeflatedFile::callback, file, &error);
        zip_error_fini(&error);
        // Without a source libzip will never send the FREE command, so the object is deleted here.
        if (data == nullptr) delete file;  // NOLINT(cppcoreguidelines-owning-memory)
      }
      if (data == nullptr) return failure(libzip_text(archive));
      index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_GUESS);
      if (index < 0) {
        // zip_file_add takes the source over only when it succeeds. Freeing it also deletes a
        // DeflatedFile, through its FREE command.
        zip_source_free(data);
        return failure(libzip_text(archive));
      }
      if (stored && zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0) {
        return failure(libzip_text(archive));
      }
    }
    // Only a failed zip_dir_add gets here with a negative index; files and links have returned
    // above.
    if (index < 0) return failure(libzip_text(archive));
    const auto position = static_cast<zip_uint64_t>(index);
    if (zip_file_set_external_attributes(archive, position, 0, ZIP_OPSYS_UNIX, external_attributes(entry)) != 0 ||
        zip_file_set_mtime(archive, position, entry.modified, 0) != 0) {
      return failure(libzip_text(archive));
    }
    return {};
  }

  // After construction threads is at least 1 and the level lies within 1 to 9.
  ArchiverOptions options_;
};

}  // namespace

std::unique_ptr<Archiver> make_archiver(ArchiverOptions options) { return std::make_unique<LibzipArchiver>(options); }

}  // namespace tollimerra
