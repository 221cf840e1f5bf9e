/*
 * Turns an entitlements property list into the blobs a code signature stores, and takes the XML
 * back out of a signature that has it. entitlement_blobs parses and checks the list, wraps the
 * given XML bytes unchanged and, when asked, hands the parsed value to der_entitlements. The DER
 * form grows from the inside out: encode and dictionary_content call each other down the tree, and
 * element wraps each finished content. One value without a DER form fails the whole call.
 */
#include "services/signing/entitlements.hpp"

#include <algorithm>
#include <numeric>
#include <string_view>

#include "services/stapling/byte_source.hpp"

namespace tollimerra::signing {
namespace {

// The magic and the length, four bytes each.
constexpr std::size_t blob_header_size = 8;
constexpr std::string_view get_task_allow = "com.apple.security.get-task-allow";

// DER identifier octets of the types the entitlements use.
constexpr std::uint8_t boolean_tag = 0x01;
constexpr std::uint8_t integer_tag = 0x02;
constexpr std::uint8_t utf8_string_tag = 0x0c;
constexpr std::uint8_t sequence_tag = 0x30;
// [APPLICATION 16] and [CONTEXT 16], both constructed.
constexpr std::uint8_t application_16_tag = 0x70;
constexpr std::uint8_t context_16_tag = 0xb0;

// The length comes before the content, so nested values are encoded first and wrapped afterwards.
// Below 128 it is one byte; from there on, a count byte with its high bit set precedes the
// length's own bytes. 300 bytes of content under tag 0x30 begin 30 82 01 2c.
Bytes element(std::uint8_t tag, const Bytes& content) {
  Bytes result{tag};
  const std::size_t length = content.size();
  if (length < 0x80) {
    result.push_back(static_cast<std::uint8_t>(length));
  } else {
    Bytes length_bytes;
    for (std::size_t rest = length; rest != 0; rest >>= 8U) length_bytes.insert(length_bytes.begin(), rest & 0xffU);
    result.push_back(static_cast<std::uint8_t>(0x80U | length_bytes.size()));
    result.insert(result.end(), length_bytes.begin(), length_bytes.end());
  }
  result.insert(result.end(), content.begin(), content.end());
  return result;
}

// Two's complement in the fewest bytes that keep the sign.
Bytes integer_content(std::int64_t value) {
  Bytes bytes;
  const auto bits = static_cast<std::uint64_t>(value);
  for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
  std::size_t first = 0;
  // Drops a leading byte while the next one still shows the same sign. 128 ends as 00 80, because
  // 80 alone would read as -128, and -1 shrinks to ff. The bound keeps the last byte, so 0 becomes
  // a single 00.
  while (first + 1 < bytes.size()) {
    const bool redundant_zero = bytes[first] == 0x00 && (bytes[first + 1] & 0x80U) == 0;
    const bool redundant_ones = bytes[first] == 0xff && (bytes[first + 1] & 0x80U) != 0;
    if (!redundant_zero && !redundant_ones) break;
    ++first;
  }
  return {bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.end()};
}

Bytes text_content(const std::string& text) { return {text.begin(), text.end()}; }

void append(Bytes& bytes, const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

Result<Bytes> encode(const PlistValue& value);

// A dictionary's entries in the order of their keys' bytes, which is the
// order DER gives the members of a set when each begins with its key.
Result<Bytes> dictionary_content(const PlistValue& dictionary) {
  // Keys and items are parallel lists, so their positions are sorted and each key keeps its value.
  // std::string compares characters as unsigned, which gives byte order for non-ASCII keys too.
  std::vector<std::size_t> order(dictionary.keys.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::sort(
      order, [&](std::size_t left, std::size_t right) { return dictionary.keys[left] < dictionary.keys[right]; });
  Bytes content;
  for (const std::size_t index : order) {
    Bytes entry = element(utf8_string_tag, text_content(dictionary.keys[index]));
    append(entry, TRY(encode(dictionary.items[index])));
    append(content, element(sequence_tag, entry));
  }
  return content;
}

Result<Bytes> encode(const PlistValue& value) {
  switch (value.kind) {
    case PlistValue::Kind::Boolean:
      // DER allows only ff for true, where BER takes any non-zero byte.
      return element(boolean_tag, Bytes{static_cast<std::uint8_t>(value.boolean ? 0xff : 0x00)});
    case PlistValue::Kind::Integer:
      return element(integer_tag, integer_content(value.integer));
    case PlistValue::Kind::String:
      return element(utf8_string_tag, text_content(value.text));
    case PlistValue::Kind::Array: {
      Bytes content;
      for (const auto& item : value.items) append(content, TRY(encode(item)));
      return element(sequence_tag, content);
    }
    case PlistValue::Kind::Dictionary:
      return element(context_16_tag, TRY(dictionary_content(value)));
    // These kinds leave the switch for the failure below, and TRY carries it up from any depth:
    // one date inside an array fails the whole dictionary.
    case PlistValue::Kind::Real:
    case PlistValue::Kind::Data:
    case PlistValue::Kind::Date:
      break;
  }
  return failure(ErrorKind::Unsupported,
                 "entitlements hold a date, data or real value, which their DER form cannot carry");
}

// The length field counts the header too: a payload of 100 bytes is stored with length 108.
Bytes blob(std::uint32_t magic, ByteView payload) {
  Bytes result;
  stapling::append_big_endian_32(result, magic);
  stapling::append_big_endian_32(result, static_cast<std::uint32_t>(blob_header_size + payload.size()));
  result.insert(result.end(), payload.begin(), payload.end());
  return result;
}

}  // namespace

Result<Bytes> der_entitlements(const PlistValue& dictionary) {
  if (dictionary.kind != PlistValue::Kind::Dictionary) {
    return failure(ErrorKind::Malformed, "entitlements are not a dictionary");
  }
  Bytes content = element(integer_tag, integer_content(1));
  append(content, TRY(encode(dictionary)));
  return element(application_16_tag, content);
}

Result<EntitlementBlobs> entitlement_blobs(ByteView xml, DerEntitlements der) {
  const std::string_view text(reinterpret_cast<const char*>(xml.data()), xml.size());
  auto parsed = parse_property_list(text);
  if (!parsed || parsed->kind != PlistValue::Kind::Dictionary) {
    return failure(ErrorKind::Malformed, "the entitlements are not a property list with a dictionary at its top");
  }
  // Only a boolean true is refused; false, or a value of another kind, passes this check.
  const PlistValue* debugging = parsed->find(get_task_allow);
  if (debugging != nullptr && debugging->kind == PlistValue::Kind::Boolean && debugging->boolean) {
    return failure(ErrorKind::Refused,
                   "the entitlements set com.apple.security.get-task-allow, and the notary service rejects code "
                   "signed with it; remove it from the entitlements");
  }
  EntitlementBlobs blobs{.xml_blob = blob(xml_entitlements_magic, xml), .der_blob = std::nullopt};
  if (der == DerEntitlements::Include) blobs.der_blob = blob(der_entitlements_magic, TRY(der_entitlements(*parsed)));
  return blobs;
}

// The first blob in the slot decides, and its magic must match as well. The header is cut off,
// leaving the bare property list bytes that entitlement_blobs takes.
std::optional<Bytes> carried_xml_entitlements(const std::vector<stapling::SignatureBlob>& blobs) {
  auto found = std::ranges::find(blobs, xml_entitlements_slot, &stapling::SignatureBlob::type);
  if (found == blobs.end() || stapling::big_endian_32(found->bytes, 0) != xml_entitlements_magic) {
    return std::nullopt;
  }
  return Bytes(found->bytes.begin() + blob_header_size, found->bytes.end());
}

}  // namespace tollimerra::signing
