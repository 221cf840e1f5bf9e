/*
 * Turns property-list bytes into a PlistValue tree that stands on its own. libplist parses the
 * bytes into its own nodes, convert walks them recursively and copies out each value, and the
 * nodes are freed once the copy is done. A failure at any depth ends the whole conversion, so
 * callers get a complete tree or an error. Dictionaries become two parallel lists, which find
 * searches by key.
 */
#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

#include "platform/plist_value.hpp"

namespace tollimerra {
namespace {

struct PlistDeleter {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<void, PlistDeleter>;

struct MemoryDeleter {
  void operator()(void* memory) const {
    std::free(memory);
  }  // NOLINT(cppcoreguidelines-no-malloc): libplist allocates with malloc
};

// Entitlements and Info.plist files nest a few levels; a deeper list is
// refused rather than followed until the stack runs out.
constexpr int deepest_nesting = 64;

Result<PlistValue> convert(plist_t node, int depth) {
  // The root is depth 0, so a value at depth 64 is still converted and one at depth 65 fails the
  // whole list.
  if (depth > deepest_nesting) return failure(ErrorKind::Malformed, "property list nested too deeply");
  PlistValue value;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t flag = 0;
      plist_get_bool_val(node, &flag);
      value.kind = PlistValue::Kind::Boolean;
      value.boolean = flag != 0;
      return value;
    }
    case PLIST_UINT: {
      // This libplist keeps a negative integer as its two's complement.
      std::uint64_t number = 0;
      plist_get_uint_val(node, &number);
      value.kind = PlistValue::Kind::Integer;
      // Reinterprets the same 64 bits as signed: a stored 0xFFFFFFFFFFFFFFFF comes out as -1.
      value.integer = static_cast<std::int64_t>(number);
      return value;
    }
    case PLIST_REAL: {
      value.kind = PlistValue::Kind::Real;
      plist_get_real_val(node, &value.real);
      return value;
    }
    case PLIST_STRING: {
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      value.kind = PlistValue::Kind::String;
      if (text != nullptr) value.text.assign(text, static_cast<std::size_t>(length));
      return value;
    }
    case PLIST_DATA: {
      std::uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      value.kind = PlistValue::Kind::Data;
      // Copied by length, since data may hold zero bytes.
      if (bytes != nullptr) value.text.assign(bytes, static_cast<std::size_t>(length));
      return value;
    }
    case PLIST_DATE: {
      std::int32_t seconds = 0;
      std::int32_t microseconds = 0;
      plist_get_date_val(node, &seconds, &microseconds);
      value.kind = PlistValue::Kind::Date;
      // A date travels in the integer field as the whole seconds libplist reports; the
      // microseconds are dropped.
      value.integer = seconds;
      return value;
    }
    case PLIST_ARRAY: {
      value.kind = PlistValue::Kind::Array;
      const std::uint32_t count = plist_array_get_size(node);
      for (std::uint32_t index = 0; index < count; ++index) {
        value.items.push_back(TRY(convert(plist_array_get_item(node, index), depth + 1)));
      }
      return value;
    }
    case PLIST_DICT: {
      value.kind = PlistValue::Kind::Dictionary;
      plist_dict_iter raw_iterator = nullptr;
      plist_dict_new_iter(node, &raw_iterator);
      // Owned from here on because TRY below may return in the middle of the loop.
      const std::unique_ptr<void, MemoryDeleter> iterator(raw_iterator);
      while (true) {
        char* raw_key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iterator.get(), &raw_key, &item);
        // Each step allocates a fresh copy of the key, freed at the end of the pass; the item
        // stays the dictionary's own.
        const std::unique_ptr<char, MemoryDeleter> key(raw_key);
        if (item == nullptr || key == nullptr) break;
        // Key and value are appended in the same pass to keep the indexes matched; if the value
        // fails, both lists are discarded with it.
        value.keys.emplace_back(key.get());
        value.items.push_back(TRY(convert(item, depth + 1)));
      }
      return value;
    }
    default:
      return failure(ErrorKind::Malformed, "property list holds a value of an unknown kind");
  }
}

}  // namespace

// Scans in file order, so the first of equal keys wins. The pointer leads into items and holds
// only while this value is alive and unchanged.
const PlistValue* PlistValue::find(std::string_view key) const {
  if (kind != Kind::Dictionary) return nullptr;
  for (std::size_t index = 0; index < keys.size(); ++index) {
    if (keys[index] == key) return &items[index];
  }
  return nullptr;
}

Result<PlistValue> parse_property_list(std::string_view bytes) {
  // libplist takes a 32-bit length, so a larger input is refused before the cast below could cut
  // it short.
  if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    return failure(ErrorKind::Malformed, "not a property list");
  }
  plist_t parsed = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &parsed);
  const PlistNode root(parsed);
  if (!root) return failure(ErrorKind::Malformed, "not a property list");
  return convert(root.get(), 0);
}

}  // namespace tollimerra
