/*
 * Derives from one PEM text the variants a user might paste, and cuts any text into the short
 * pieces by which a leaked key would be recognised. The two functions are independent: a test can
 * pass a form's value to key_text_fragments() and search output for the results.
 */
#include "support/key_text_forms.hpp"

#include <openssl/evp.h>

#include <cctype>

#include "support/text_lines.hpp"

namespace tollimerra::testing {
namespace {

// Base64 by the library, not by the code under test.
std::string base64(std::string_view bytes) {
  // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
  // writes: 10 bytes need 16 + 1. The returned length leaves the NUL out, so the resize drops it.
  std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  encoded.resize(static_cast<std::size_t>(length));
  return encoded;
}

bool is_base64_character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '/' || c == '=';
}

}  // namespace

std::vector<KeyTextForm> key_text_forms(const std::string& pem) {
  std::string one_line;
  std::string body;
  for (const std::string& line : lines_of(pem)) {
    one_line += line;
    if (!line.starts_with("-----")) body += line;
  }
  return {
      {"the PEM file's text", pem},
      {"the PEM text on one line", one_line},
      {"the base64 body alone", body},
      {"the PEM file base64-encoded", base64(pem)},
  };
}

std::vector<std::string> key_text_fragments(std::string_view value) {
  constexpr std::size_t width = 8;
  std::vector<std::string> fragments;
  std::size_t run = 0;
  // `run` counts the base64 characters ending at `end`, so the windows overlap: a run of 10 gives
  // 3 fragments, a run of 7 none.
  for (std::size_t end = 0; end < value.size(); ++end) {
    run = is_base64_character(value[end]) ? run + 1 : 0;
    if (run >= width) fragments.emplace_back(value.substr(end + 1 - width, width));
  }
  return fragments;
}

}  // namespace tollimerra::testing
