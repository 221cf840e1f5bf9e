/*
 * Turns OpenSSL's certificate names and ASN.1 times into plain strings and seconds. A field or
 * time that cannot be had comes back as an empty string or nothing, not as an error.
 */
#include "services/signing/verification/certificate_names.hpp"

#include <array>

namespace tollimerra::signing::verification {

std::string subject_field(const X509* certificate, int field) {
  const X509_NAME* subject = X509_get_subject_name(certificate);
  const int index = X509_NAME_get_index_by_NID(subject, field, -1);
  if (index < 0) return {};
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
  unsigned char* text = nullptr;
  const int length = ASN1_STRING_to_UTF8(&text, value);
  if (length < 0) return {};
  std::string result(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
  // OpenSSL allocated this buffer, so it is copied by its returned length and then freed here; the
  // negative-length return above has nothing to free.
  OPENSSL_free(text);
  return result;
}

std::optional<std::time_t> seconds_of(const ASN1_TIME* time) {
  std::tm broken_down{};
  // The null test must come first: ASN1_TIME_to_tm reads a null time as the current time.
  if (time == nullptr || ASN1_TIME_to_tm(time, &broken_down) != 1) return std::nullopt;
  return timegm(&broken_down);
}

std::string iso_8601(std::time_t seconds) {
  std::tm broken_down{};
  gmtime_r(&seconds, &broken_down);
  std::array<char, 32> text{};
  const auto length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &broken_down);
  return {text.data(), length};
}

}  // namespace tollimerra::signing::verification
