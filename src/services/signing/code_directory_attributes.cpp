/*
 * Builds the values of the two signed attributes that name a code directory by its hash. Both
 * start from the SHA-256 of the blob: the property list carries it shortened and in base64, the
 * DER value carries it whole behind its algorithm identifier. The functions share no state, and
 * their output is fixed by their input.
 */
#include "services/signing/code_directory_attributes.hpp"

#include <array>

#include "services/crypto/crypto.hpp"

namespace tollimerra::signing {
namespace {

// DER of the SHA-256 object identifier 2.16.840.1.101.3.4.2.1.
constexpr std::array<std::uint8_t, 11> sha256_identifier = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                                            0x65, 0x03, 0x04, 0x02, 0x01};
constexpr std::uint8_t sequence_tag = 0x30;
constexpr std::uint8_t octet_string_tag = 0x04;

}  // namespace

// Packs up to three bytes into a 24-bit group and writes it as four characters, with '=' for those
// that no input byte reaches. The single byte 0x4D becomes the group 0x4D0000, whose top six-bit
// values 19 and 16 give "TQ==". Empty input gives an empty string.
std::string base64_encode(ByteView data) {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((data.size() + 2) / 3 * 4);
  for (std::size_t index = 0; index < data.size(); index += 3) {
    const std::size_t left = data.size() - index;
    std::uint32_t group = std::uint32_t{data[index]} << 16U;
    if (left > 1) group |= std::uint32_t{data[index + 1]} << 8U;
    if (left > 2) group |= std::uint32_t{data[index + 2]};
    text.push_back(alphabet[(group >> 18U) & 0x3FU]);
    text.push_back(alphabet[(group >> 12U) & 0x3FU]);
    text.push_back(left > 1 ? alphabet[(group >> 6U) & 0x3FU] : '=');
    text.push_back(left > 2 ? alphabet[group & 0x3FU] : '=');
  }
  return text;
}

std::string code_directory_hashes_plist(std::span<const ByteView> code_directories) {
  std::string plist =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "\t<key>cdhashes</key>\n"
      "\t<array>\n";
  for (const ByteView code_directory : code_directories) {
    const crypto::Sha256Digest digest = crypto::sha256(code_directory);
    // Twenty bytes make seven groups, the last with two bytes, so each entry is 28 characters
    // ending in one '='.
    plist +=
        "\t\t<data>\n\t\t" + base64_encode(ByteView(digest.data(), code_directory_hash_length)) + "\n\t\t</data>\n";
  }
  plist +=
      "\t</array>\n"
      "</dict>\n"
      "</plist>\n";
  return plist;
}

Bytes code_directory_hash_value(ByteView code_directory) {
  const crypto::Sha256Digest digest = crypto::sha256(code_directory);
  // Every length is below 128, so each one is a single byte.
  const std::size_t content_length = sha256_identifier.size() + 2 + digest.size();
  // The content is 11 + 2 + 32 = 45 bytes, so the whole value takes 47 with the outer tag and
  // length. A longer digest that pushed the content past 127 would need the long length form.
  Bytes value{sequence_tag, static_cast<std::uint8_t>(content_length)};
  value.insert(value.end(), sha256_identifier.begin(), sha256_identifier.end());
  value.push_back(octet_string_tag);
  value.push_back(static_cast<std::uint8_t>(digest.size()));
  value.insert(value.end(), digest.begin(), digest.end());
  return value;
}

}  // namespace tollimerra::signing
