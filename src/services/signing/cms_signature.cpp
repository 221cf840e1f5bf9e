/*
 * Turns a signing identity and a code directory into a detached CMS signature in DER that carries
 * a secure timestamp. Preparation completes the certificate chain, parses it and matches the key
 * to the leaf; the outcome is kept in one structure that signing only reads, so one prepared key
 * can sign several code directories. Signing has a fixed order: signer and certificates, signed
 * attributes, the signature value, the timestamp over that value, then the encoding. The space
 * bound is worked out from the same chain, and the finished signature is checked against it before
 * it is returned.
 */
#include "services/signing/cms_signature.hpp"

#include <openssl/pem.h>

#include <ctime>
#include <limits>
#include <string>

#include "services/signing/apple_authorities.hpp"
#include "services/signing/cms_openssl.hpp"
#include "services/signing/code_directory_attributes.hpp"

namespace tollimerra::signing {
namespace {

// Room for what the certificates and the signature value leave: the
// SignedData's own fields, the signed attributes (the plist among them)
// and the timestamp token with the authority's certificates. Apple's
// tokens carry two or three certificates and stay well below this.
constexpr std::size_t structure_allowance = 2048;
constexpr std::size_t timestamp_token_allowance = 8192;

// Never asks for a passphrase: the identity's key is stored unencrypted,
// and a prompt on the terminal would hang a signing run.
int refuse_passphrase(char* /*buffer*/, int /*size*/, int /*writing*/, void* /*data*/) { return 0; }

// The memory BIO reads `pem_text` in place, so the text has to outlive it; here both last until
// the return. The length is checked first because the library takes an int, and a size that turned
// negative in the cast would make it look for a terminating zero instead.
Result<openssl::Key> read_private_key(const std::string& pem_text) {
  if (pem_text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return failure(ErrorKind::Malformed, "the signing key text is too long");
  }
  const openssl::Bio input(BIO_new_mem_buf(pem_text.data(), static_cast<int>(pem_text.size())));
  if (input == nullptr) return failure(openssl::take_library_error("cannot read the signing key"));
  openssl::Key key(PEM_read_bio_PrivateKey(input.get(), nullptr, refuse_passphrase, nullptr));
  if (key == nullptr) return failure(ErrorKind::Malformed, openssl::take_library_error("unreadable signing key"));
  return key;
}

// Attributes added here end up under the signature, so this has to run before CMS_final. The
// library copies the value, which lets callers pass views of short-lived buffers.
Status add_signed_attribute(CMS_SignerInfo* signer, const char* oid, int type, ByteView value) {
  // The 1 accepts dotted numbers only, so a name in place of an identifier fails.
  const openssl::Object object(OBJ_txt2obj(oid, 1));
  if (object == nullptr ||
      CMS_signed_add1_attr_by_OBJ(signer, object.get(), type, value.data(), static_cast<int>(value.size())) != 1) {
    return failure(openssl::take_library_error(std::string("cannot add the signed attribute ") + oid));
  }
  return {};
}

// Without this attribute the library would put in its own current time while signing, so adding it
// beforehand is what makes the caller's clock count. The length of -1 says that the pointer is an
// ASN.1 string object and not raw bytes. The type is read back from the object because
// ASN1_TIME_set picks UTCTime for the years 1950 to 2049 and GeneralizedTime outside them.
Status add_signing_time(CMS_SignerInfo* signer, std::chrono::system_clock::time_point signing_time) {
  const openssl::Time time(ASN1_TIME_set(nullptr, std::chrono::system_clock::to_time_t(signing_time)));
  if (time == nullptr ||
      CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_signingTime, ASN1_STRING_type(time.get()), time.get(), -1) != 1) {
    return failure(openssl::take_library_error("cannot add the signing time"));
  }
  return {};
}

// Both attributes are derived from the same bytes that CMS_final digests later; a different view
// here would give a signature whose attributes name another code directory.
Status add_code_directory_attributes(CMS_SignerInfo* signer, ByteView code_directory) {
  const std::array<ByteView, 1> code_directories{code_directory};
  const std::string plist = code_directory_hashes_plist(code_directories);
  const auto* plist_bytes = reinterpret_cast<const std::uint8_t*>(plist.data());
  TRY(add_signed_attribute(signer, code_directory_hashes_plist_oid, V_ASN1_OCTET_STRING,
                           ByteView(plist_bytes, plist.size())));
  // The value is a whole DER SEQUENCE, which the library keeps as it is.
  TRY(add_signed_attribute(signer, code_directory_hashes_oid, V_ASN1_SEQUENCE,
                           code_directory_hash_value(code_directory)));
  return {};
}

// The token covers the signature value, so this works only after CMS_final; before that there is
// no value and it fails. The attribute is unsigned because it comes after the signature and must
// not change what was signed. An empty token is refused just like one the library cannot add.
Status add_timestamp_token(CMS_SignerInfo* signer, TimestampAuthority& timestamps) {
  const ASN1_OCTET_STRING* signature = CMS_SignerInfo_get0_signature(signer);
  if (signature == nullptr || ASN1_STRING_length(signature) <= 0) return failure("the signer has no signature value");
  const ByteView signature_value(ASN1_STRING_get0_data(signature),
                                 static_cast<std::size_t>(ASN1_STRING_length(signature)));
  auto token = timestamps.timestamp_token(signature_value);
  if (!token) return failure("secure timestamp failed: ", token.error());
  if (token->empty() || CMS_unsigned_add1_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
                                                      token->data(), static_cast<int>(token->size())) != 1) {
    return failure(openssl::take_library_error("cannot add the timestamp token"));
  }
  return {};
}

std::size_t total_size(const std::vector<Bytes>& certificates) {
  std::size_t size = 0;
  for (const auto& certificate : certificates) size += certificate.size();
  return size;
}

// The space a signature takes at most: its certificates (`certificates`
// bytes), the signature value (at most the key's largest signature) and
// the allowances.
std::size_t reserved_for(std::size_t certificates, const EVP_PKEY* public_key) {
  // A missing key, or one whose size the library cannot tell, leaves 0 here and gets the 1024-byte
  // fallback below. For example, 4000 bytes of certificates and a 2048-bit RSA key give 4000 + 256
  // + 2048 + 8192 = 14496 bytes.
  std::size_t signature = 0;
  if (public_key != nullptr) signature = static_cast<std::size_t>(std::max(EVP_PKEY_get_size(public_key), 0));
  constexpr std::size_t largest_supported_signature = 1024;
  if (signature == 0) signature = largest_supported_signature;
  return certificates + signature + structure_allowance + timestamp_token_allowance;
}

}  // namespace

// What signing needs, already parsed. `authorities` leaves out the leaf, because CMS_add1_signer
// puts the signer's own certificate into the structure. `reserved_size` nevertheless counts the
// leaf too.
struct CmsSigningKey::Parts {
  openssl::Certificate leaf;
  std::vector<openssl::Certificate> authorities;
  openssl::Key key;
  std::size_t reserved_size = 0;
};

// The special members are defined here, where Parts is complete, since unique_ptr needs the full
// type to destroy it. A moved-from key holds no parts, so neither sign() nor reserved_size() may
// be called on it.
CmsSigningKey::CmsSigningKey(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
CmsSigningKey::CmsSigningKey(CmsSigningKey&&) noexcept = default;
CmsSigningKey& CmsSigningKey::operator=(CmsSigningKey&&) noexcept = default;
CmsSigningKey::~CmsSigningKey() = default;

// Relies on complete_chain putting the leaf first: the front certificate is paired with the key
// and the remaining ones are treated as authorities. Each failure returns before a key object
// exists, so a CmsSigningKey made here always has a matching leaf and key.
Result<CmsSigningKey> CmsSigningKey::prepare(const SigningIdentity& identity) {
  const openssl::ErrorQueueScope errors;
  const std::vector<Bytes> chain = TRY(complete_chain(identity.certificates));
  auto parts = std::make_unique<Parts>();
  parts->leaf = openssl::read_certificate(chain.front());
  if (parts->leaf == nullptr) return failure(ErrorKind::Malformed, "the signing certificate is not a DER certificate");
  parts->key = TRY(read_private_key(identity.private_key_pem));
  // Compares the public key in the leaf with the private key, so a mismatch shows up before any
  // code directory is signed or a timestamp asked for.
  if (X509_check_private_key(parts->leaf.get(), parts->key.get()) != 1) {
    ERR_clear_error();
    return failure(ErrorKind::Malformed, "the signing key does not belong to the signing certificate");
  }
  for (std::size_t index = 1; index < chain.size(); ++index) {
    openssl::Certificate authority = openssl::read_certificate(chain[index]);
    if (authority == nullptr) return failure(openssl::take_library_error("cannot read an authority's certificate"));
    parts->authorities.push_back(std::move(authority));
  }
  parts->reserved_size = reserved_for(total_size(chain), X509_get0_pubkey(parts->leaf.get()));
  return CmsSigningKey(std::move(parts));
}

std::size_t CmsSigningKey::reserved_size() const { return parts_->reserved_size; }

// Leaves the prepared parts unchanged and builds a new CMS structure on every call. A failure at
// any step, the timestamp included, returns an error and no partial signature.
Result<Bytes> CmsSigningKey::sign(ByteView code_directory, TimestampAuthority& timestamps,
                                  std::chrono::system_clock::time_point signing_time) const {
  const openssl::ErrorQueueScope errors;
  if (code_directory.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return failure(ErrorKind::TooLarge, "the code directory is too large to sign");
  }
  // CMS_BINARY keeps the library from translating line endings, which would change the digest of
  // binary content. The same flags go to CMS_final, so both steps treat the content alike.
  // CMS_PARTIAL holds back finalization, leaving room for the signer and its attributes.
  constexpr unsigned int content_flags = CMS_DETACHED | CMS_BINARY;
  const openssl::ContentInfo signed_data(CMS_sign(nullptr, nullptr, nullptr, nullptr, content_flags | CMS_PARTIAL));
  if (signed_data == nullptr) return failure(openssl::take_library_error("cannot start the signature"));
  // Without CMS_NOSMIMECAP the library would add an e-mail capabilities
  // attribute that has no meaning for code.
  CMS_SignerInfo* signer = CMS_add1_signer(signed_data.get(), parts_->leaf.get(), parts_->key.get(), EVP_sha256(),
                                           CMS_BINARY | CMS_NOSMIMECAP);
  // `signer` points into `signed_data`, which owns it; it must not be freed and is valid only as
  // long as that structure.
  if (signer == nullptr) return failure(openssl::take_library_error("cannot add the signer"));
  // The library takes its own reference to each certificate, so the prepared parts keep theirs for
  // the next call.
  for (const openssl::Certificate& authority : parts_->authorities) {
    if (CMS_add1_cert(signed_data.get(), authority.get()) != 1) {
      return failure(openssl::take_library_error("cannot add an authority's certificate"));
    }
  }
  // Signed attributes must be complete before CMS_final, since the signature value is computed
  // over them.
  TRY(add_signing_time(signer, signing_time));
  TRY(add_code_directory_attributes(signer, code_directory));

  // Digesting the code directory adds the content type and message digest
  // attributes and signs them all.
  const openssl::Bio content(BIO_new_mem_buf(code_directory.data(), static_cast<int>(code_directory.size())));
  if (content == nullptr || CMS_final(signed_data.get(), content.get(), nullptr, content_flags) != 1) {
    return failure(openssl::take_library_error("cannot sign the code directory"));
  }
  TRY(add_timestamp_token(signer, timestamps));

  Bytes der = openssl::encode<CMS_ContentInfo>(signed_data.get(), i2d_CMS_ContentInfo);
  if (der.empty()) return failure(openssl::take_library_error("cannot encode the signature"));
  // The allowances are estimates, as the size of the timestamp token is known only now. An
  // oversized signature is refused, so a caller that set aside reserved_size() bytes is not handed
  // more than fits.
  if (der.size() > parts_->reserved_size) {
    return failure(ErrorKind::TooLarge, "the signature takes " + std::to_string(der.size()) + " bytes, more than the " +
                                            std::to_string(parts_->reserved_size) + " reserved for it");
  }
  return der;
}

// Prepares the identity anew on each call; to sign several code directories, prepare one
// CmsSigningKey and reuse it.
Result<Bytes> sign_code_directory(const SigningIdentity& identity, ByteView code_directory,
                                  TimestampAuthority& timestamps, std::chrono::system_clock::time_point signing_time) {
  const CmsSigningKey key = TRY(CmsSigningKey::prepare(identity));
  return key.sign(code_directory, timestamps, signing_time);
}

// Has no failure result: an empty identity or an unreadable leaf falls back to the largest
// supported signature size. With a completed chain it feeds reserved_for the same total as
// prepare() does, which keeps the two bounds equal.
std::size_t reserved_signature_size(const SigningIdentity& identity) {
  const openssl::ErrorQueueScope errors;
  // When the chain cannot be completed signing fails anyway; the bound
  // then still covers every certificate that could have been added.
  auto chain = complete_chain(identity.certificates);
  std::size_t certificates = 0;
  if (chain) {
    certificates = total_size(*chain);
  } else {
    certificates = total_size(identity.certificates) + total_size(apple_authority_certificates());
  }
  const openssl::Certificate leaf =
      identity.certificates.empty() ? nullptr : openssl::read_certificate(identity.certificates.front());
  return reserved_for(certificates, leaf != nullptr ? X509_get0_pubkey(leaf.get()) : nullptr);
}

}  // namespace tollimerra::signing
