#include "services/signing/verification/trust_store.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "services/signing/verification/certificate_names.hpp"

namespace tollimerra::signing::verification {
namespace {

// Critical extensions Apple marks its certificates with, which a general
// library does not know: the Developer ID Application and Developer ID
// Installer markers. Anything else unknown and critical still fails, as the
// X.509 rules require.
constexpr std::array<std::string_view, 2> known_apple_critical_extensions{
    "1.2.840.113635.100.6.1.13",
    "1.2.840.113635.100.6.1.14",
};

bool is_known_apple_extension(X509_EXTENSION* extension) {
  std::array<char, 80> text{};
  const int length = OBJ_obj2txt(text.data(), static_cast<int>(text.size()), X509_EXTENSION_get_object(extension), 1);
  if (length <= 0 || static_cast<std::size_t>(length) >= text.size()) return false;
  return std::ranges::find(known_apple_critical_extensions,
                           std::string_view(text.data(), static_cast<std::size_t>(length))) !=
         known_apple_critical_extensions.end();
}

// Lets a certificate through the unknown-critical-extension rule only when
// every critical extension the library does not handle is one of Apple's.
int accept_apple_critical_extensions(int accepted, X509_STORE_CTX* context) {
  if (accepted != 0 || X509_STORE_CTX_get_error(context) != X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION) return accepted;
  const X509* certificate = X509_STORE_CTX_get_current_cert(context);
  if (certificate == nullptr) return 0;
  for (int index = 0; index < X509_get_ext_count(certificate); ++index) {
    X509_EXTENSION* extension = X509_get_ext(certificate, index);
    if (X509_EXTENSION_get_critical(extension) == 0 || X509_supported_extension(extension) != 0) continue;
    if (!is_known_apple_extension(extension)) return 0;
  }
  X509_STORE_CTX_set_error(context, X509_V_OK);
  return 1;
}

Certificate certificate_from_der(const stapling::Bytes& der) {
  const unsigned char* cursor = der.data();
  return Certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
}

// The common names from `leaf` up through `certificates`, following issuer
// names, for a chain the store could not build.
std::vector<std::string> names_by_issuer(X509* leaf, STACK_OF(X509) * certificates) {
  std::vector<std::string> names;
  const X509* current = leaf;
  for (int step = 0; current != nullptr && step <= sk_X509_num(certificates); ++step) {
    names.push_back(subject_field(current, NID_commonName));
    if (X509_check_issued(const_cast<X509*>(current), const_cast<X509*>(current)) == X509_V_OK) break;
    const X509* issuer = nullptr;
    for (int index = 0; index < sk_X509_num(certificates); ++index) {
      X509* candidate = sk_X509_value(certificates, index);
      if (candidate != current && X509_check_issued(candidate, const_cast<X509*>(current)) == X509_V_OK) {
        issuer = candidate;
        break;
      }
    }
    current = issuer;
  }
  return names;
}

}  // namespace

Result<TrustStore> make_trust_store(const std::vector<stapling::Bytes>& roots, std::time_t at) {
  TrustStore store(X509_STORE_new());
  if (!store) return failure("cannot make a certificate store");
  for (const auto& der : roots) {
    const Certificate root = certificate_from_der(der);
    if (!root) return failure(ErrorKind::Malformed, "a trusted root certificate is not DER X.509");
    if (X509_STORE_add_cert(store.get(), root.get()) != 1) return failure("cannot add a trusted root");
  }
  X509_VERIFY_PARAM_set_time(X509_STORE_get0_param(store.get()), at);
  X509_STORE_set_verify_cb(store.get(), accept_apple_critical_extensions);
  return store;
}

ChainFindings check_code_signing_chain(X509* leaf, STACK_OF(X509) * intermediates, X509_STORE* store) {
  ChainFindings findings;
  const ChainContext context(X509_STORE_CTX_new());
  if (!context || X509_STORE_CTX_init(context.get(), store, leaf, intermediates) != 1) {
    findings.problem = "the certificate chain cannot be checked";
    return findings;
  }
  if (X509_verify_cert(context.get()) != 1) {
    const int error = X509_STORE_CTX_get_error(context.get());
    const X509* failing = X509_STORE_CTX_get_current_cert(context.get());
    std::string problem = "the signing certificate chain is not trusted: ";
    problem += X509_verify_cert_error_string(error);
    if (failing != nullptr) problem += " (" + subject_field(failing, NID_commonName) + ")";
    findings.problem = std::move(problem);
    findings.authorities = names_by_issuer(leaf, intermediates);
    return findings;
  }
  const STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context.get());
  for (int index = 0; index < sk_X509_num(chain); ++index) {
    findings.authorities.push_back(subject_field(sk_X509_value(chain, index), NID_commonName));
  }
  // The library of this system has no code-signing purpose: the extended
  // key usage is checked here instead, when the leaf restricts it.
  if ((X509_get_extension_flags(leaf) & EXFLAG_XKUSAGE) != 0 &&
      (X509_get_extended_key_usage(leaf) & XKU_CODE_SIGN) == 0) {
    findings.problem = "the signing certificate may not sign code (its extended key usage lacks code signing)";
  }
  return findings;
}

}  // namespace tollimerra::signing::verification
