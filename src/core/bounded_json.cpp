/*
 * Parses JSON text into a tree while limiting its nesting and, if asked, refusing repeated
 * members. The library's reader sends events to a builder, which places each value in the
 * innermost open container and stops the reader by returning false. The builder keeps the reason
 * for the stop, and its last step hands out either that error or the finished tree. Both public
 * functions share this path and differ only in the document type they build.
 */
#include "core/bounded_json.hpp"

#include <string>
#include <utility>
#include <vector>

#include "core/outside_text.hpp"

namespace tollimerra::bounded_json {
namespace {

// Builds the tree from the reader's events. It keeps a stack of the open
// containers, so each value is placed in constant time and a repeated member
// is found by one look-up in the object being built.
template <typename Document>
class TreeBuilder {
 public:
  using number_integer_t = typename Document::number_integer_t;
  using number_unsigned_t = typename Document::number_unsigned_t;
  using number_float_t = typename Document::number_float_t;
  using string_t = typename Document::string_t;
  using binary_t = typename Document::binary_t;

  explicit TreeBuilder(RepeatedMembers repeated) : repeated_(repeated) {}

  bool null() { return place(Document(nullptr)); }
  bool boolean(bool value) { return place(Document(value)); }
  bool number_integer(number_integer_t value) { return place(Document(value)); }
  bool number_unsigned(number_unsigned_t value) { return place(Document(value)); }
  bool number_float(number_float_t value, const string_t& /*text*/) { return place(Document(value)); }
  bool string(string_t& value) { return place(Document(std::move(value))); }
  bool binary(binary_t& value) { return place(Document::binary(std::move(value))); }

  bool start_object(std::size_t /*size*/) { return open(Document::object()); }
  bool start_array(std::size_t /*size*/) { return open(Document::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    Document& object = *open_.back();
    if (repeated_ == RepeatedMembers::Refuse && object.contains(name)) {
      error_ = Error{.kind = ErrorKind::Malformed, .text = outside_text("duplicate member \"" + name + "\"")};
      return false;
    }
    // Creates the member as null, or finds the existing one, and remembers its slot for the value
    // that comes next. With KeepLast, {"a":1,"a":2} therefore overwrites the first value and ends
    // with 2.
    member_ = &object[name];
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const nlohmann::detail::exception& fault) {
    // The reader quotes the text it stopped at, which may be as long as the
    // document and hold anything.
    error_ = Error{.kind = ErrorKind::Malformed, .text = outside_text(fault.what())};
    return false;
  }

  [[nodiscard]] Result<Document> finish(bool parsed) {
    // When key() or open() stops the reader, the error they stored is the one answered. The
    // general text stands in only if no error text was recorded.
    if (!parsed)
      return failure(error_.text.empty() ? Error{ErrorKind::Malformed, "the JSON text could not be read"} : error_);
    return std::move(root_);
  }

 private:
  // Places a value and returns its address in the tree. For {"a":[1]} the object becomes the root,
  // the array fills the slot that key() chose, and 1 is appended to the array.
  Document* put(Document value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Document& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *member_ = std::move(value);
    return member_;
  }

  bool place(Document value) {
    put(std::move(value));
    return true;
  }

  bool open(Document container) {
    // The check comes before the push, so 256 open containers are accepted and the 257th is
    // refused.
    if (open_.size() >= nesting_limit) {
      error_ = Error{.kind = ErrorKind::TooLarge, .text = std::string(too_deep_text)};
      return false;
    }
    // put() must run before the push, while the back of the stack is still the parent.
    open_.push_back(put(std::move(container)));
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  RepeatedMembers repeated_;
  Document root_;
  // These point into root_. They stay valid because a container gains no element while one of its
  // children is open, so nothing moves the child until it has been popped.
  std::vector<Document*> open_;
  Document* member_ = nullptr;
  Error error_;
};

template <typename Document>
Result<Document> parse_into(std::string_view text, RepeatedMembers repeated) {
  TreeBuilder<Document> builder(repeated);
  const bool parsed = Document::sax_parse(text.data(), text.data() + text.size(), &builder);
  return builder.finish(parsed);
}

}  // namespace

Result<nlohmann::json> parse(std::string_view text, RepeatedMembers repeated) {
  return parse_into<nlohmann::json>(text, repeated);
}

Result<Json> parse_ordered(std::string_view text, RepeatedMembers repeated) { return parse_into<Json>(text, repeated); }

}  // namespace tollimerra::bounded_json
