#include "services/signing/file_signature.hpp"

#include "platform/random_access_file.hpp"
#include "platform/regular_file.hpp"
#include "services/signing/apple_authorities.hpp"
#include "services/signing/trust_roots.hpp"

namespace tollimerra::signing {
namespace {

// A bundle of extra roots is a few certificates; anything far larger is not
// one.
constexpr std::uint64_t extra_roots_size_limit = std::uint64_t{1} << 20U;

}  // namespace

Result<VerificationTrust> verification_trust(const std::optional<std::string>& extra_roots_file) {
  // Apple's intermediate authorities stand beside its roots: a signature
  // whose CMS leaves one out still reaches Apple, as it does on a Mac, where
  // the system keeps them.
  VerificationTrust trust{.roots = apple_authority_certificates()};
  if (!extra_roots_file) return trust;
  auto pem =
      read_regular_file(*extra_roots_file, FinalLink::Follow, extra_roots_size_limit, "the file is larger than 1 MiB");
  if (!pem) {
    return failure(ErrorKind::FileSystem,
                   "cannot read the trusted roots " + *extra_roots_file + ": " + pem.error().text);
  }
  auto extra = certificates_from_pem(*pem);
  if (!extra) return failure("the trusted roots " + *extra_roots_file + ": ", extra.error());
  for (auto& certificate : *extra) trust.roots.push_back(std::move(certificate));
  return trust;
}

Result<SignatureReport> verify_file_signature(const std::filesystem::path& path, const VerificationTrust& trust,
                                              std::chrono::system_clock::time_point now) {
  auto file = RandomAccessFile::open(path);
  if (!file) return failure(ErrorKind::FileSystem, file.error().text);
  const stapling::FileSource source(**file);
  return verify_code_signature(source, trust, now);
}

Json signature_report_json(const SignatureReport& report) {
  Json answer = Json::object();
  answer["valid"] = report.valid;
  answer["identifier"] = report.identifier;
  answer["teamId"] = report.team_id;
  answer["authorities"] = Json(report.authorities);
  answer["timestamp"] = text_or_null(report.timestamp);
  answer["runtime"] = report.runtime;
  answer["problems"] = Json(report.problems);
  return answer;
}

}  // namespace tollimerra::signing
