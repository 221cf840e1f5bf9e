// The flat-package (xar) reader on arbitrary file contents: the record name
// from the table of contents and a staple at the end.
#include <cstdint>

#include "services/stapling/xar.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tollimerra::stapling;
  const MemorySource file(Bytes(data, data + size));
  (void)package_record_name(file);
  if (auto staple = read_package_staple(file); staple && *staple) {
    // The package's own bytes and the ticket after them fit in the file.
    if ((*staple)->content_end > size || (*staple)->ticket.size() > size - (*staple)->content_end) __builtin_trap();
    // Stapling the same ticket again gives a suffix the reader finds again,
    // in the current layout whatever layout the input had.
    Bytes again(data, data + (*staple)->content_end);
    const Bytes suffix = package_staple_suffix((*staple)->ticket);
    again.insert(again.end(), suffix.begin(), suffix.end());
    auto reread = read_package_staple(MemorySource(std::move(again)));
    if (!reread || !*reread || (*reread)->ticket != (*staple)->ticket || (*reread)->layout != StapleLayout::Current) {
      __builtin_trap();
    }
  }
  return 0;
}
