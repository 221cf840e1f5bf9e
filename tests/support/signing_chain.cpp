/*
 * Builds a folder of test certificates and key files, then answers questions about them by running
 * the openssl tool and trimming its output down to the wanted value. The constructor makes all the
 * source files; the query methods take a file's name within that folder and run openssl afresh on
 * each call. Expected values therefore come from openssl and not from the code under test.
 */
#include "support/signing_chain.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string_view>

#include "support/child_process.hpp"

namespace tollimerra::testing {
namespace {

std::string openssl(const std::vector<std::string>& arguments) { return run_tool("openssl", arguments); }

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

SigningChain::SigningChain(const std::string& team_id) : team_id_(team_id) {
  const std::string script = std::string(TOLLIMERRA_SOURCE_DIR) + "/tests/support/make_signing_chain.sh";
  // Must run before the openssl calls below, which read the installer.key, application.pem and
  // chain.pem it leaves in the folder.
  const ChildResult made = run_child({"bash", script, directory_.path().string(), team_id});
  EXPECT_EQ(made.exit_status, 0) << made.standard_error;

  const auto file = [&](const std::string& name) { return directory_.file(name); };
  // With -x509 the request becomes a self-signed certificate, and -nodes leaves the key
  // unencrypted so that the export below can read it without a password.
  openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", file("development.key"), "-out",
           file("development.pem"), "-days", "30", "-subj",
           "/CN=Apple Development: Test Developer (" + team_id + ")/OU=" + team_id + "/O=Test Developer/C=US"});
  openssl({"pkcs12", "-export", "-inkey", file("development.key"), "-in", file("development.pem"), "-passout",
           "pass:secret", "-out", file("development.p12")});
  // Made without a certificate of its own, the key's file carries the other
  // identity's certificate as an extra one.
  openssl({"pkcs12", "-export", "-inkey", file("installer.key"), "-nocerts", "-certfile", file("application.pem"),
           "-passout", "pass:secret", "-out", file("mismatched.p12")});
  openssl({"pkcs12", "-export", "-nokeys", "-in", file("application.pem"), "-certfile", file("chain.pem"), "-passout",
           "pass:secret", "-out", file("certificates-only.p12")});
  write_file(path("not-a-p12"), "These are a few words of text, not a PKCS #12 file.\n");
}

std::vector<std::uint8_t> SigningChain::bytes(const std::string& name) const {
  const std::string content = read_file(path(name));
  // Converts each char to an unsigned byte, so a char of value -1 becomes 255.
  return {content.begin(), content.end()};
}

std::string SigningChain::sha1_of(const std::string& pem_name) const {
  // "sha1 Fingerprint=50:78:…" (older versions write "SHA1 Fingerprint=").
  const std::string line =
      trimmed(openssl({"x509", "-in", path(pem_name).string(), "-noout", "-fingerprint", "-sha1"}));
  std::string digits;
  // Copies what follows the equals sign without its colons: "Fingerprint=50:78:AB" gives "5078AB".
  for (char c : line.substr(line.find('=') + 1)) {
    if (c != ':') digits += c;
  }
  return digits;
}

// Leaves the converted file in the chain's folder, "application.pem" becoming
// "application.pem.der", and reads it back from there.
std::vector<std::uint8_t> SigningChain::der_of(const std::string& pem_name) const {
  const std::string der_name = pem_name + ".der";
  openssl({"x509", "-in", path(pem_name).string(), "-outform", "DER", "-out", path(der_name).string()});
  return bytes(der_name);
}

std::string SigningChain::subject_common_name(const std::string& pem_name) const {
  // The multiline format puts each attribute on a line of its own under its long name, and
  // "-esc_msb,utf8" keeps non-ASCII characters as UTF-8 instead of escapes.
  const std::string subject = trimmed(
      openssl({"x509", "-in", path(pem_name).string(), "-noout", "-subject", "-nameopt", "multiline,-esc_msb,utf8"}));
  const auto start = subject.find("commonName");
  if (start == std::string::npos) return {};
  // The name is padded with spaces before the equals sign, so the search looks for "= " and steps
  // over its two characters.
  const auto value = subject.find("= ", start) + 2;
  // When the common name is the last line, trimming has removed its line feed; the search then
  // gives npos, and the oversized length makes substr take the rest.
  return subject.substr(value, subject.find('\n', value) - value);
}

std::string SigningChain::not_after(const std::string& pem_name) const {
  const std::string line = trimmed(openssl({"x509", "-in", path(pem_name).string(), "-noout", "-enddate"}));
  return iso8601_of_openssl_date(line.substr(line.find('=') + 1));
}

std::string iso8601_of_openssl_date(const std::string& openssl_date) {
  constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<char, 4> month{};
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int year = 0;
  // A space in the format matches any run of blanks, so a day padded as "Mar  5" is read too. The
  // trailing "GMT" is left unread, and text that does not yield all six fields gives an empty
  // result.
  if (std::sscanf(openssl_date.c_str(), "%3s %d %d:%d:%d %d", month.data(), &day, &hour, &minute, &second, &year) !=
      6) {
    return {};
  }
  int month_number = 0;
  for (std::size_t index = 0; index < months.size(); ++index) {
    // Turns the position into a calendar number: "Mar" at index 2 gives 3, printed as "03".
    if (months[index] == month.data()) month_number = static_cast<int>(index) + 1;
  }
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month_number, day, hour, minute,
                second);
  return text.data();
}

}  // namespace tollimerra::testing
