#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_directory.hpp"

namespace tollimerra::testing {

// A throwaway Developer ID chain made by make_signing_chain.sh in a folder of
// its own (see the script for its files; the .p12 files' password is
// "secret"), with a few files beside it that a reader must refuse:
//   development.p12        an "Apple Development: …" identity, self-signed
//   mismatched.p12         the installer's key with the application's certificate
//   certificates-only.p12  the application's chain without a key
//   not-a-p12              a few words of text
// Making it takes a moment (five RSA keys), so suites share one.
class SigningChain {
 public:
  explicit SigningChain(const std::string& team_id = "TEAM123456");

  [[nodiscard]] std::filesystem::path path(const std::string& name) const { return directory_ / name; }
  [[nodiscard]] std::vector<std::uint8_t> bytes(const std::string& name) const;
  // What `openssl x509 -fingerprint -sha1` says of a PEM certificate of the
  // chain ("application.pem"), as 40 upper-case digits without colons.
  [[nodiscard]] std::string sha1_of(const std::string& pem_name) const;
  // The DER form of a PEM certificate of the chain, as `openssl x509` writes it.
  [[nodiscard]] std::vector<std::uint8_t> der_of(const std::string& pem_name) const;
  // The subject common name and the end of validity `openssl x509` reads.
  [[nodiscard]] std::string subject_common_name(const std::string& pem_name) const;
  [[nodiscard]] std::string not_after(const std::string& pem_name) const;
  [[nodiscard]] const std::string& team_id() const { return team_id_; }

 private:
  TempDirectory directory_;
  std::string team_id_;
};

// The ISO 8601 form ("2029-03-22T03:41:10Z") of the date `openssl x509
// -enddate` prints ("notAfter=Mar 22 03:41:10 2029 GMT").
[[nodiscard]] std::string iso8601_of_openssl_date(const std::string& openssl_date);

}  // namespace tollimerra::testing
