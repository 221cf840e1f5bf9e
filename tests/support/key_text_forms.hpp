#pragma once

#include <string>
#include <string_view>
#include <vector>

// The forms in which users paste a .p8 key's text where its path belongs,
// and the pieces of it that no text of ours may carry.
namespace tollimerra::testing {

struct KeyTextForm {
  std::string name;
  std::string value;
};

// From the PEM text of a P-256 key: the file as it is, the same on one line
// (marker lines and body run together), the body alone on one line, and the
// whole file base64-encoded on one line (as CI secret stores keep files).
[[nodiscard]] std::vector<KeyTextForm> key_text_forms(const std::string& pem);

// Every run of eight base64 characters in `value`: a text that carries none
// of them carries no recognisable fragment of the key.
[[nodiscard]] std::vector<std::string> key_text_fragments(std::string_view value);

}  // namespace tollimerra::testing
