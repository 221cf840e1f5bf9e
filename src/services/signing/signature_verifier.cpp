/*
 * Checks a Mach-O file one architecture at a time and merges the findings into one report. For
 * each image it locates the embedded signature, splits it into blobs, checks the code directories
 * against the image, and then checks the CMS signature against those directories. The order
 * matters: the CMS check needs the directories already read, and the team comparison needs the
 * signer that check found. Anything wrong inside an image becomes a line in `problems`, so one bad
 * architecture does not stop the others from being examined; only a failure to list the
 * architectures is returned as an error.
 */
#include "services/signing/signature_verifier.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "services/signing/verification/certificate_names.hpp"
#include "services/signing/verification/cms_signature_check.hpp"
#include "services/signing/verification/code_directory_check.hpp"
#include "services/signing/verification/code_directory_fields.hpp"
#include "services/signing/verification/macho_architectures.hpp"
#include "services/stapling/code_signature.hpp"
#include "services/stapling/macho.hpp"

namespace tollimerra::signing {
namespace {

using namespace verification;

constexpr std::uint32_t cms_slot = 0x10000;

// What one architecture's signature showed.
struct ArchitectureFindings {
  std::vector<std::string> problems;
  std::string identifier;
  std::string team_id;
  bool runtime = false;
  std::vector<std::string> authorities;
  std::optional<std::time_t> timestamp;
};

bool is_code_directory_slot(std::uint32_t slot) {
  return slot == stapling::code_directory_slot ||
         (slot >= stapling::first_alternate_slot && slot <= stapling::last_alternate_slot);
}

std::string slot_name(std::uint32_t slot) {
  // Room enough for "0x", eight hexadecimal digits and the terminator, 11 characters in all.
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "0x%x", slot);
  return text.data();
}

void append_all(std::vector<std::string>& to, const std::vector<std::string>& from, const std::string& prefix = {}) {
  for (const auto& problem : from) to.push_back(prefix + problem);
}

// The code directories of a signature, the primary one first and then the
// alternates in slot order, each read and checked against the image.
std::vector<SignedCodeDirectory> read_directories(const std::vector<stapling::SignatureBlob>& blobs,
                                                  const CodeDirectorySubject& subject, ArchitectureFindings& findings) {
  std::vector<SignedCodeDirectory> directories;
  for (const auto& blob : blobs) {
    if (!is_code_directory_slot(blob.type)) continue;
    // The primary directory's problems carry no label; an alternate in slot 0x1001 gets "code
    // directory 0x1001: ".
    const std::string label =
        blob.type == stapling::code_directory_slot ? "" : "code directory " + slot_name(blob.type) + ": ";
    auto fields = read_code_directory(blob.bytes);
    if (!fields) {
      findings.problems.push_back(label + fields.error().text);
      // An unreadable directory is reported and left out, so that the remaining ones are still
      // checked.
      continue;
    }
    append_all(findings.problems, check_code_directory(blob.bytes, *fields, subject), label);
    directories.push_back({blob.type, blob.bytes, std::move(*fields)});
  }
  // Blobs may come in any order; the caller takes front() as the primary directory, so the sort
  // must stay.
  std::ranges::sort(directories, {}, &SignedCodeDirectory::slot);
  return directories;
}

// Stops at the first step that later ones cannot do without. Each early return adds a problem
// first, which keeps the report from being valid, and leaves the findings not yet reached at their
// defaults.
ArchitectureFindings verify_architecture(const stapling::ByteSource& file, const Architecture& architecture,
                                         const VerificationTrust& trust, std::time_t now, const BundleContext& bundle) {
  ArchitectureFindings findings;
  auto& problems = findings.problems;
  // Subtracting avoids the overflow that offset + size could have, and the first test keeps the
  // subtraction from wrapping. In a file of 1000 bytes, an image at 900 with size 200 fails, as
  // 200 > 100.
  if (architecture.offset > file.size() || architecture.size > file.size() - architecture.offset) {
    problems.emplace_back("the file ends before this architecture's image does");
    return findings;
  }
  const SliceSource image(file, architecture.offset, architecture.size);
  auto embedded = stapling::embedded_signatures(image);
  if (!embedded || embedded->empty()) {
    problems.push_back(embedded ? "not signed" : embedded.error().text);
    return findings;
  }
  const stapling::EmbeddedSignature place = embedded->front();
  // The signature's place counts from the start of the image, not of the file, so it is read
  // through `image`.
  auto super_blob = image.read(place.offset, place.size);
  if (!super_blob) {
    problems.push_back("the code signature cannot be read: " + super_blob.error().text);
    return findings;
  }
  auto blobs = stapling::parse_super_blob(*super_blob);
  if (!blobs) {
    problems.push_back(blobs.error().text);
    return findings;
  }
  const CodeDirectorySubject subject{image, place.offset, *blobs, bundle};
  const std::vector<SignedCodeDirectory> directories = read_directories(*blobs, subject, findings);
  // Alternates alone are not enough: identifier, team ID and runtime flag are all taken from the
  // primary directory.
  if (directories.empty() || directories.front().slot != stapling::code_directory_slot) {
    problems.emplace_back("the signature has no readable primary code directory");
    return findings;
  }
  const CodeDirectoryFields& primary = directories.front().fields;
  findings.identifier = primary.identifier;
  findings.team_id = primary.team_id;
  findings.runtime = (primary.flags & hardened_runtime_flag) != 0;
  // The primary is compared with itself too, which never adds a problem.
  for (const auto& alternate : directories) {
    if (alternate.fields.identifier != primary.identifier || alternate.fields.team_id != primary.team_id) {
      problems.push_back("the code directory in slot " + slot_name(alternate.slot) +
                         " names another identifier or team than the primary one");
    }
  }

  const auto cms = stapling::wrapped_payload(*blobs, cms_slot);
  // The identifier, team ID and runtime flag are already set here, so an ad hoc signature still
  // reports them.
  if (!cms || cms->empty()) {
    problems.emplace_back("the signature is ad hoc: it has no CMS signature");
    return findings;
  }
  CmsFindings signed_by = check_cms_signature(*cms, directories, trust.roots, now);
  append_all(problems, signed_by.problems);
  findings.authorities = std::move(signed_by.authorities);
  findings.timestamp = signed_by.timestamp;
  // A team ID in the code directory is a claim; the certificate that signed
  // it is what backs it.
  if (!primary.team_id.empty() && signed_by.signer_team != primary.team_id) {
    problems.push_back("the code directory's team ID " + primary.team_id + " is not the signing certificate's team (" +
                       signed_by.signer_team.value_or("") + ")");
  }
  return findings;
}

}  // namespace

Result<SignatureReport> verify_code_signature(const stapling::ByteSource& file, const VerificationTrust& trust,
                                              std::chrono::system_clock::time_point now) {
  return verify_code_signature(file, trust, now, BundleContext{});
}

Result<SignatureReport> verify_code_signature(const stapling::ByteSource& file, const VerificationTrust& trust,
                                              std::chrono::system_clock::time_point now, const BundleContext& bundle) {
  const auto architectures = TRY(macho_architectures(file));
  const std::time_t now_seconds = std::chrono::system_clock::to_time_t(now);
  SignatureReport report;
  // Starts true because each architecture is and-ed in: a single one without the flag makes it
  // false for the file.
  report.runtime = true;
  bool first = true;
  for (const auto& architecture : architectures) {
    ArchitectureFindings findings = verify_architecture(file, architecture, trust, now_seconds, bundle);
    const std::string prefix = architectures.size() > 1 ? architecture.name + ": " : "";
    if (first) {
      report.identifier = findings.identifier;
      report.team_id = findings.team_id;
    } else if (findings.identifier != report.identifier || findings.team_id != report.team_id) {
      // Added to the findings before they are merged below, so this problem gets the
      // architecture's prefix as well.
      findings.problems.push_back("the identifier or team ID differs from the first architecture's (" +
                                  findings.identifier + " instead of " + report.identifier + ")");
    }
    first = false;
    report.runtime = report.runtime && findings.runtime;
    // The first architecture that has authorities supplies them, and likewise the timestamp, so
    // either may come from a later one than the identifier does.
    if (report.authorities.empty()) report.authorities = std::move(findings.authorities);
    if (!report.timestamp && findings.timestamp) report.timestamp = iso_8601(*findings.timestamp);
    append_all(report.problems, findings.problems, prefix);
  }
  // Validity rests on this list alone, so a check that fails without adding a problem would go
  // unnoticed.
  report.valid = report.problems.empty();
  return report;
}

}  // namespace tollimerra::signing
