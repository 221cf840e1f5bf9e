#pragma once

#include <filesystem>
#include <memory>

#include "core/result.hpp"

namespace tollimerra {

// Whether the archive's file may be made by the archiver.
enum class ZipDestination {
  // Made when missing; an existing file is overwritten in place, so its
  // owner and permissions stay.
  CreateOrOverwrite,
  // Made by the caller beforehand and never made here: a file removed in
  // the meantime (by the clean-up on an interruption) is not made again.
  Existing,
};

// Writes zip archives of folders.
class Archiver {
 public:
  virtual ~Archiver() = default;

  // Archives the folder `source` into `destination` with the layout of
  // `ditto -c -k --keepParent`: the folder itself is the single top entry
  // ("My App.app/", then "My App.app/Contents/", ...), directories have
  // entries of their own, symbolic links are stored as links (the target as
  // their content), Unix modes are kept, file data is deflated. `kind` says
  // whether `destination` may be made; a new one gets the usual permissions.
  // What was written is removed again when archiving fails. A regular file
  // as `source` becomes the archive's one entry. Failures are texts.
  [[nodiscard]] virtual Status create_zip(const std::filesystem::path& source, const std::filesystem::path& destination,
                                          ZipDestination kind) = 0;
};

struct ArchiverOptions {
  // Deflate level, 1 (fastest) to 9 (smallest).
  int compression_level = 6;
  // Threads that compress; 0 means one per processor.
  unsigned threads = 0;
};

// The archiver built on libzip.
[[nodiscard]] std::unique_ptr<Archiver> make_archiver(ArchiverOptions options = {});

}  // namespace tollimerra
