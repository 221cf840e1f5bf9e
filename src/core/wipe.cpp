#include "core/wipe.hpp"

#include <openssl/crypto.h>

#include <vector>

namespace tollimerra {
namespace {

template <typename Document>
void wipe_strings_of(Document& root) {
  std::vector<Document*> pending{&root};
  while (!pending.empty()) {
    Document* value = pending.back();
    pending.pop_back();
    if (value->is_string()) {
      wipe(value->template get_ref<typename Document::string_t&>());
    } else if (value->is_structured()) {
      for (auto& element : *value) pending.push_back(&element);
    }
  }
}

}  // namespace

void wipe(std::string& text) {
  // The bytes past the length belong to the same allocation and may hold
  // what a longer earlier value left there.
  text.resize(text.capacity());
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

void wipe_strings(nlohmann::json& value) { wipe_strings_of(value); }
void wipe_strings(Json& value) { wipe_strings_of(value); }

}  // namespace tollimerra
