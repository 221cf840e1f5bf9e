// The property-list reader on arbitrary file contents, XML or binary.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_input.hpp"
#include "platform/plist_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto reader = tollimerra::make_plist_reader();
  // The reader takes a path, so each input goes through one file on disk; the process number in
  // its name keeps fuzzers running side by side apart.
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("tollimerra-plist-fuzz-" + std::to_string(::getpid()) + ".plist");
  tollimerra::fuzz::FieldReader fields(data, size);
  const std::string key(fields.next());
  const std::string_view contents = fields.next();
  {
    // The block closes the stream, so the bytes are written out before the reader opens the file.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  }
  (void)reader->read_text(file, key);
  return 0;
}
