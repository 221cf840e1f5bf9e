/*
 * Looks up one key in a property-list file and gives its value as text. The file is read whole
 * under a size cap, libplist parses the bytes into a tree, and the value found in the top-level
 * dictionary is turned into a string. Each failure on the way ends in an empty optional, so a
 * caller cannot tell an unreadable file from an absent key. The tree is freed on return, after the
 * text has been copied out.
 */
#include <plist/plist.h>

#include <array>
#include <charconv>
#include <limits>

#include "platform/plist_reader.hpp"
#include "platform/regular_file.hpp"

namespace tollimerra {
namespace {

// Property lists worth reading are small; anything larger than this is not
// one and is not loaded into memory.
constexpr std::uintmax_t largest_plist_bytes = 16UL * 1024UL * 1024UL;

struct PlistDeleter {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<void, PlistDeleter>;

std::optional<std::string> read_file(const std::filesystem::path& file) {
  // A FIFO or a device in a bundle's place of a property list is not read.
  auto bytes = read_regular_file(file, FinalLink::Follow, largest_plist_bytes, "too large for a property list");
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::string> node_text(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      if (text == nullptr) return std::nullopt;
      return std::string(text, static_cast<std::size_t>(length));
    }
    case PLIST_UINT: {
      std::uint64_t value = 0;
      plist_get_uint_val(node, &value);
      return std::to_string(value);
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      std::array<char, 64> buffer{};
      // Gives the shortest digits that read back as the same double, whatever the locale: 2.0
      // becomes "2" and 0.1 becomes "0.1".
      auto [end, code] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
      if (code != std::errc()) return std::nullopt;
      return std::string(buffer.data(), end);
    }
    default:
      return std::nullopt;
  }
}

class LibplistReader final : public PlistReader {
 public:
  [[nodiscard]] std::optional<std::string> read_text(const std::filesystem::path& file,
                                                     std::string_view key) const override {
    auto bytes = read_file(file);
    if (!bytes || bytes->empty()) return std::nullopt;
    plist_t parsed = nullptr;
    // The size cap in read_file keeps the length within 32 bits; the result code is ignored
    // because a failed parse leaves the tree null, which is tested next.
    plist_from_memory(bytes->data(), static_cast<std::uint32_t>(bytes->size()), &parsed);
    PlistNode root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
    const std::string key_text(key);
    // The item still belongs to the tree, so it must not be freed here or used once root is gone.
    plist_t value = plist_dict_get_item(root.get(), key_text.c_str());
    if (value == nullptr) return std::nullopt;
    return node_text(value);
  }
};

}  // namespace

std::unique_ptr<PlistReader> make_plist_reader() { return std::make_unique<LibplistReader>(); }

}  // namespace tollimerra
