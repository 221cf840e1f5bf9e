/*
 * Signs a single Mach-O file with a named identity and reports what was used. The request is
 * checked, the identity found and the entitlements read before the key is prepared; the Mach-O
 * code then calls back into a small adapter for each signature, which joins the key, the timestamp
 * service and one signing time. A failure at any step returns at once, and those before the last
 * step leave the file untouched.
 */
#include "services/signing/built_in_signer.hpp"

#include "platform/regular_file.hpp"
#include "services/signing/cms_signature.hpp"
#include "services/signing/macho_signer.hpp"

namespace tollimerra::signing {
namespace {

// Each architecture's code directory signed with the identity, under a
// secure timestamp taken at the moment of signing.
class TimestampedCmsSigner final : public CodeDirectorySigner {
 public:
  // Key and timestamp authority are held by reference, so both must outlive this object; sign
  // below declares them first for that reason.
  TimestampedCmsSigner(const CmsSigningKey& key, TimestampAuthority& timestamps,
                       std::chrono::system_clock::time_point signing_time)
      : key_(key), timestamps_(timestamps), signing_time_(signing_time) {}

  [[nodiscard]] std::size_t reserved_size() const override { return key_.reserved_size(); }
  [[nodiscard]] Result<Bytes> sign(ByteView code_directory) override {
    return key_.sign(code_directory, timestamps_, signing_time_);
  }

 private:
  const CmsSigningKey& key_;
  TimestampAuthority& timestamps_;
  std::chrono::system_clock::time_point signing_time_;
};

Result<std::optional<Bytes>> read_entitlements(const std::optional<std::filesystem::path>& path) {
  // No path is a success with an empty value, so the caller can tell "no entitlements" from a file
  // that could not be read.
  if (!path) return std::optional<Bytes>{};
  auto text = read_regular_file(*path, FinalLink::Follow, entitlements_size_limit,
                                "the entitlements file is larger than 1 MiB");
  if (!text) {
    return failure(ErrorKind::FileSystem,
                   "cannot read the entitlements file " + path->string() + ": " + text.error().text);
  }
  return std::optional<Bytes>(Bytes(text->begin(), text->end()));
}

}  // namespace

Result<SignReport> BuiltInSigner::sign(const std::filesystem::path& path, const SignRequest& request) const {
  std::error_code error;
  // The error_code form does not throw. A path that is missing or cannot be examined counts as no
  // folder here and goes on to the later steps.
  if (std::filesystem::is_directory(path, error)) {
    return failure(ErrorKind::Unsupported,
                   "the built-in signer signs single Mach-O files; " + path.string() + " is a folder");
  }
  if (request.identity.empty()) return failure(ErrorKind::Usage, "no signing identity was named");
  SigningIdentity identity = TRY(identities_->find(request.identity));
  if (identity.summary.kind != IdentityKind::Application) {
    return failure(ErrorKind::Refused, "\"" + identity.summary.identity +
                                           "\" signs installer packages; code is signed with a "
                                           "\"Developer ID Application\" identity");
  }
  std::optional<Bytes> entitlements = TRY(read_entitlements(request.entitlements));

  // A copy, so a URL given with one request does not change the signer's own settings for the
  // next.
  TimestampSettings timestamps = timestamps_;
  if (request.timestamp_url) timestamps.url = *request.timestamp_url;
  RemoteTimestampAuthority authority(http_, std::move(timestamps));
  // A key that cannot sign fails here, before the file is read.
  const CmsSigningKey key = TRY(CmsSigningKey::prepare(identity));
  // The wall clock is read once, so every code directory signed in this call carries the same
  // signing time.
  TimestampedCmsSigner signer(key, authority, wall_now_());

  // The identifier is the file name with its extension: "/tmp/tool.bin" gives "tool.bin". The two
  // hashes stay empty because a lone file has no bundle around it to supply them.
  MachOSigningRequest macho{
      .identifier = path.filename().string(),
      .team_id = identity.summary.team_id,
      .entitlements_xml = std::move(entitlements),
      .info_plist_hash = std::nullopt,
      .code_resources_hash = std::nullopt,
  };
  MachOSigningOutcome outcome = TRY(sign_macho_file(path, macho, signer));
  return SignReport{
      .identifier = macho.identifier, .identity = identity.summary, .warnings = std::move(outcome.warnings)};
}

}  // namespace tollimerra::signing
