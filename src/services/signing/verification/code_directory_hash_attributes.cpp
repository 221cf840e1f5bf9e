/*
 * Extracts code directory digests from two signed attributes of a CMS signer: one holds DER pairs
 * of algorithm and digest, the other a property list with Base64 hashes. Both readers find their
 * attribute through signed_attribute and keep absence apart from bad content: nothing means the
 * signer has no such attribute, while an empty list means it is there but gave no digests. Callers
 * need that difference to tell a signature without the attribute from one whose attribute is
 * unreadable.
 */
#include "services/signing/verification/code_directory_hash_attributes.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <string_view>

#include <openssl/objects.h>
#include <openssl/x509.h>

namespace tollimerra::signing::verification {
namespace {

// Dotted object identifiers, which signed_attribute turns into OpenSSL objects for the search.
constexpr std::string_view agility_attribute = "1.2.840.113635.100.9.2";
constexpr std::string_view plist_attribute = "1.2.840.113635.100.9.1";

void free_asn1_object(ASN1_OBJECT* object) { ASN1_OBJECT_free(object); }
// Frees the elements together with the stack that holds them; freeing the stack alone would leak
// each ASN1_TYPE.
void free_sequence(ASN1_SEQUENCE_ANY* sequence) { sk_ASN1_TYPE_pop_free(sequence, ASN1_TYPE_free); }
using ObjectIdentifier = std::unique_ptr<ASN1_OBJECT, decltype(&free_asn1_object)>;
using Sequence = std::unique_ptr<ASN1_SEQUENCE_ANY, decltype(&free_sequence)>;

// The attribute returned still belongs to `signer`, so callers must not free it or use it after
// the signer is gone.
X509_ATTRIBUTE* signed_attribute(CMS_SignerInfo* signer, std::string_view dotted) {
  const ObjectIdentifier identifier(OBJ_txt2obj(std::string(dotted).c_str(), 1), free_asn1_object);
  if (!identifier) return nullptr;
  const int index = CMS_signed_get_attr_by_OBJ(signer, identifier.get(), -1);
  return index < 0 ? nullptr : CMS_signed_get_attr(signer, index);
}

// Reads one SEQUENCE of exactly an object identifier and an octet string. Any other shape, or an
// algorithm OpenSSL does not know, gives nothing.
std::optional<NamedDigest> named_digest(const ASN1_TYPE* value) {
  if (ASN1_TYPE_get(value) != V_ASN1_SEQUENCE) return std::nullopt;
  const ASN1_STRING* encoded = value->value.sequence;
  // The decoder moves the pointer it is given, so it gets this local copy.
  const unsigned char* cursor = ASN1_STRING_get0_data(encoded);
  const Sequence elements(d2i_ASN1_SEQUENCE_ANY(nullptr, &cursor, ASN1_STRING_length(encoded)), free_sequence);
  if (!elements || sk_ASN1_TYPE_num(elements.get()) != 2) return std::nullopt;
  const ASN1_TYPE* algorithm = sk_ASN1_TYPE_value(elements.get(), 0);
  const ASN1_TYPE* digest = sk_ASN1_TYPE_value(elements.get(), 1);
  if (ASN1_TYPE_get(algorithm) != V_ASN1_OBJECT || ASN1_TYPE_get(digest) != V_ASN1_OCTET_STRING) return std::nullopt;
  NamedDigest named;
  named.algorithm = EVP_get_digestbyobj(algorithm->value.object);
  if (named.algorithm == nullptr) return std::nullopt;
  const unsigned char* bytes = ASN1_STRING_get0_data(digest->value.octet_string);
  // The digest is copied because the octet string belongs to `elements`, which is freed on return.
  // The algorithm pointer can be kept, as it refers to OpenSSL's own digest object and not to the
  // sequence.
  named.digest.assign(bytes, bytes + ASN1_STRING_length(digest->value.octet_string));
  return named;
}

// The bytes of standard Base64 text, whitespace ignored.
std::optional<stapling::Bytes> base64_decode(std::string_view text) {
  std::string compact;
  for (const char character : text) {
    if (std::isspace(static_cast<unsigned char>(character)) == 0) compact.push_back(character);
  }
  if (compact.empty() || compact.size() % 4 != 0) return std::nullopt;
  // Each four characters decode to three bytes, and the decoder writes all three even where there
  // is padding, so the buffer must have the full size.
  stapling::Bytes decoded(compact.size() / 4 * 3);
  const int length = EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(compact.data()),
                                     static_cast<int>(compact.size()));
  if (length < 0) return std::nullopt;
  // The block decoder counts padding as zero bytes.
  const auto padding = static_cast<std::size_t>(std::ranges::count(compact, '='));
  // A 20-byte hash is 28 characters ending in one '='. The decoder reports 21 bytes, and taking
  // off the one for padding leaves 20.
  decoded.resize(static_cast<std::size_t>(length) - std::min<std::size_t>(padding, 2));
  return decoded;
}

}  // namespace

std::optional<std::vector<NamedDigest>> agility_digests(CMS_SignerInfo* signer) {
  X509_ATTRIBUTE* attribute = signed_attribute(signer, agility_attribute);
  if (attribute == nullptr) return std::nullopt;
  std::vector<NamedDigest> digests;
  for (int index = 0; index < X509_ATTRIBUTE_count(attribute); ++index) {
    auto digest = named_digest(X509_ATTRIBUTE_get0_type(attribute, index));
    // One unreadable value discards the digests already read, so the caller sees an empty list
    // rather than a partial one that looks complete.
    if (!digest) return std::vector<NamedDigest>{};
    digests.push_back(std::move(*digest));
  }
  return digests;
}

std::optional<std::vector<stapling::Bytes>> listed_code_directory_hashes(CMS_SignerInfo* signer) {
  X509_ATTRIBUTE* attribute = signed_attribute(signer, plist_attribute);
  if (attribute == nullptr) return std::nullopt;
  const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
  if (ASN1_TYPE_get(value) != V_ASN1_OCTET_STRING) return std::vector<stapling::Bytes>{};
  const ASN1_STRING* octets = value->value.octet_string;
  const std::string_view plist(reinterpret_cast<const char*>(ASN1_STRING_get0_data(octets)),
                               static_cast<std::size_t>(ASN1_STRING_length(octets)));
  // The list is Apple's fixed shape: one dictionary whose "cdhashes" array
  // holds one <data> element per code directory. Reading those elements in
  // order is all that is needed of it.
  std::vector<stapling::Bytes> hashes;
  // The search begins at this key, so <data> elements that come before it are not taken for
  // hashes.
  const std::size_t array_start = plist.find("<key>cdhashes</key>");
  if (array_start == std::string_view::npos) return hashes;
  std::size_t at = array_start;
  constexpr std::string_view open = "<data>";
  constexpr std::string_view close = "</data>";
  while ((at = plist.find(open, at)) != std::string_view::npos) {
    const std::size_t end = plist.find(close, at);
    if (end == std::string_view::npos) break;
    auto decoded = base64_decode(plist.substr(at + open.size(), end - at - open.size()));
    if (decoded) hashes.push_back(std::move(*decoded));
    // Moving past the closing tag makes each search start after the last element, so the loop
    // always advances and ends when no opening tag is left.
    at = end + close.size();
  }
  return hashes;
}

}  // namespace tollimerra::signing::verification
