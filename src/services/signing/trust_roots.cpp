/*
 * Reads PEM certificates one after another with OpenSSL and returns each in DER form, telling a
 * clean end of the text from a damaged block by the library's last error.
 */
#include "services/signing/trust_roots.hpp"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "services/signing/verification/openssl_handles.hpp"

namespace tollimerra::signing {

Result<std::vector<stapling::Bytes>> certificates_from_pem(std::string_view pem) {
  const verification::ErrorQueueScope errors;
  using tollimerra::openssl::Bio;
  const Bio source(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!source) return failure("cannot read the certificates");
  std::vector<stapling::Bytes> certificates;
  while (true) {
    const verification::Certificate certificate(PEM_read_bio_X509(source.get(), nullptr, nullptr, nullptr));
    if (!certificate) break;
    // A null pointer makes i2d_X509 allocate the buffer, which is freed once its bytes are copied.
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate.get(), &der);
    if (length <= 0) return failure(ErrorKind::Malformed, "a certificate cannot be encoded");
    certificates.emplace_back(der, der + length);
    OPENSSL_free(der);
  }
  // The reader stops at the end of the text or at a block it cannot read;
  // only the first is a clean end.
  const unsigned long reason = ERR_peek_last_error();
  // "No start line" is how the reader reports that no further block follows, also when the text
  // holds no block at all.
  if (reason != 0 && ERR_GET_REASON(reason) != PEM_R_NO_START_LINE) {
    return failure(ErrorKind::Malformed, "a certificate in the PEM text is damaged");
  }
  if (certificates.empty()) return failure(ErrorKind::Malformed, "the PEM text holds no certificate");
  return certificates;
}

}  // namespace tollimerra::signing
