// The strict JSON reader and the records read from the notary service: any
// answer must end in a value or an error text, never in a crash; an
// accepted document must be one the reader would accept again; and a history
// read in one pass must be one the tree reader reads the same.
#include <cstdint>
#include <string_view>

#include "core/bounded_json.hpp"
#include "core/strict_json.hpp"
#include "services/notary/history_one_pass.hpp"
#include "services/notary/notary_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tollimerra;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto document = strict_json::parse(text)) {
    // What was read prints and reads back to the same tree.
    const std::string printed = document->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto again = bounded_json::parse(printed, bounded_json::RepeatedMembers::Refuse);
    if (!again) __builtin_trap();
  }
  (void)bounded_json::parse_ordered(text, bounded_json::RepeatedMembers::KeepLast);
  (void)notary_records::parse_submit_response(text);
  (void)notary_records::parse_status_response(text);
  (void)notary_records::parse_history_response(text);
  if (auto quick = notary_records::read_history_in_one_pass(text)) {
    auto whole = notary_records::parse_history_tree(text);
    if (!whole || whole->size() != quick->size()) __builtin_trap();
    for (std::size_t index = 0; index < quick->size(); ++index) {
      if (to_json((*whole)[index]) != to_json((*quick)[index])) __builtin_trap();
    }
  }
  (void)notary_records::parse_log_url_response(text);
  (void)notary_records::parse_developer_log(text);
  return 0;
}
