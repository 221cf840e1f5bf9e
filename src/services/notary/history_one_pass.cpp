#include "services/notary/history_one_pass.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace tollimerra::notary_records {
namespace {

// Beyond these the tree reader decides: they are far from any real answer,
// and leaving them to it keeps the repeated-member check here a short scan.
constexpr std::size_t widest_object = 32;
constexpr std::size_t deepest_nesting = 64;

// What a value is to the history, by where it stands.
enum class Role { Root, Data, Record, Attributes, Id, Name, Status, CreatedDate, Ignored };

// The members of one record seen so far.
struct RecordSeen {
  bool id = false;
  bool attributes = false;
  bool name = false;
  bool status = false;
  bool created_date = false;
};

// The reader's events, checked against the shape of a history answer. Every
// handler answers false, which stops the reader, at the first thing that is
// not certainly what the tree reader accepts.
class HistoryPass {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  bool null() { return scalar(); }
  bool boolean(bool /*value*/) { return scalar(); }
  bool number_integer(number_integer_t /*value*/) { return scalar(); }
  bool number_unsigned(number_unsigned_t /*value*/) { return scalar(); }
  bool number_float(number_float_t /*value*/, const string_t& /*text*/) { return scalar(); }
  bool binary(binary_t& /*value*/) { return false; }

  bool string(string_t& value) {
    switch (role_of_next_value()) {
      case Role::Id:
        record_.id = std::move(value);
        seen_.id = true;
        return true;
      case Role::Name:
        record_.name = std::move(value);
        seen_.name = true;
        return true;
      case Role::Status:
        record_.status = status_from_service_word(value);
        seen_.status = true;
        return true;
      case Role::CreatedDate:
        record_.created_date = std::move(value);
        seen_.created_date = true;
        return true;
      case Role::Ignored:
        return true;
      default:
        return false;
    }
  }

  bool start_object(std::size_t /*size*/) {
    const Role role = role_of_next_value();
    switch (role) {
      case Role::Record:
        record_ = {};
        seen_ = {};
        break;
      case Role::Attributes:
        seen_.attributes = true;
        break;
      case Role::Root:
      case Role::Ignored:
        break;
      default:
        return false;
    }
    return open(role, true);
  }

  bool start_array(std::size_t /*size*/) {
    const Role role = role_of_next_value();
    if (role != Role::Data && role != Role::Ignored) return false;
    return open(role, false);
  }

  bool key(string_t& name) {
    Container& object = open_.at(depth_ - 1);
    if (object.keys.size() >= widest_object || std::ranges::find(object.keys, name) != object.keys.end()) return false;
    object.next = member_role(object.role, name);
    object.keys.push_back(std::move(name));
    return true;
  }

  bool end_object() {
    switch (open_.at(depth_ - 1).role) {
      case Role::Root:
        if (!data_seen_) return false;
        finished_ = true;
        break;
      case Role::Record:
        if (!seen_.id || !seen_.attributes) return false;
        summaries_.push_back(std::move(record_));
        break;
      case Role::Attributes:
        if (!seen_.name || !seen_.status || !seen_.created_date) return false;
        break;
      default:
        break;
    }
    --depth_;
    return true;
  }

  bool end_array() {
    if (open_.at(depth_ - 1).role == Role::Data) data_seen_ = true;
    --depth_;
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*fault*/) {
    return false;
  }

  [[nodiscard]] std::optional<std::vector<SubmissionSummary>> take(bool parsed) {
    if (!parsed || !finished_) return std::nullopt;
    return std::move(summaries_);
  }

 private:
  struct Container {
    Role role = Role::Ignored;
    bool is_object = false;
    // The member names so far; kept when the container closes, so that the
    // next one at this depth reuses their storage.
    std::vector<std::string> keys;
    // The role of the value that follows the last member name.
    Role next = Role::Ignored;
  };

  static Role member_role(Role object, std::string_view name) {
    switch (object) {
      case Role::Root:
        return name == "data" ? Role::Data : Role::Ignored;
      case Role::Record:
        if (name == "id") return Role::Id;
        return name == "attributes" ? Role::Attributes : Role::Ignored;
      case Role::Attributes:
        if (name == "name") return Role::Name;
        if (name == "status") return Role::Status;
        return name == "createdDate" ? Role::CreatedDate : Role::Ignored;
      default:
        return Role::Ignored;
    }
  }

  [[nodiscard]] Role role_of_next_value() const {
    if (depth_ == 0) return finished_ ? Role::Ignored : Role::Root;
    const Container& parent = open_.at(depth_ - 1);
    if (parent.is_object) return parent.next;
    return parent.role == Role::Data ? Role::Record : Role::Ignored;
  }

  bool scalar() const { return role_of_next_value() == Role::Ignored && depth_ > 0; }

  bool open(Role role, bool is_object) {
    if (depth_ >= deepest_nesting) return false;
    if (depth_ == open_.size()) open_.emplace_back();
    Container& container = open_.at(depth_++);
    container.role = role;
    container.is_object = is_object;
    container.keys.clear();
    container.next = Role::Ignored;
    return true;
  }

  std::vector<Container> open_;
  std::size_t depth_ = 0;
  SubmissionSummary record_;
  RecordSeen seen_;
  bool data_seen_ = false;
  bool finished_ = false;
  std::vector<SubmissionSummary> summaries_;
};

}  // namespace

std::optional<std::vector<SubmissionSummary>> read_history_in_one_pass(std::string_view body) {
  HistoryPass pass;
  const bool parsed = nlohmann::json::sax_parse(body.data(), body.data() + body.size(), &pass);
  return pass.take(parsed);
}

}  // namespace tollimerra::notary_records
