#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/process.hpp"
#include "services/signing/built_in_signer.hpp"
#include "services/stapling/stapler.hpp"

namespace tollimerra {

// What a tool that ran answered. The command table's commands and the
// workflow's steps word a failure differently on purpose, so both forms of
// what the tool said are kept.
struct ToolAnswer {
  bool succeeded = true;
  // Standard output and standard error joined by one space; the built-in
  // stapler's reason where it stood in for the tool.
  std::string output_and_errors;
  // Standard error alone; the built-in stapler's reason where it stood in.
  std::string errors;
  // What kind of failure it was: the built-in stapler's own, NotFound where
  // `xcrun stapler` found no ticket for the record yet, Failed otherwise.
  ErrorKind kind = ErrorKind::Failed;
};

// One run of a tool; its failure is a tool that could not be started (the
// system's reason, which callers put behind their own words).
using ToolRun = Result<ToolAnswer>;

// codesign, security and `xcrun stapler`: their command lines and the
// reading of what they answer, with the built-in stapler standing in for
// `xcrun stapler` where the system has no xcrun, and the built-in signer for
// codesign where it has no codesign. Callers word the outcomes.
class AppleTools {
 public:
  // Without a built-in stapler, stapling runs `xcrun stapler`; without a
  // built-in signer, signing runs codesign.
  AppleTools(std::shared_ptr<ProcessRunner> processes, std::shared_ptr<const stapling::BuiltInStapler> built_in_stapler,
             std::shared_ptr<const signing::BuiltInSigner> built_in_signer = nullptr)
      : processes_(std::move(processes)),
        built_in_stapler_(std::move(built_in_stapler)),
        built_in_signer_(std::move(built_in_signer)) {}

  // The Developer ID Application identities that `security find-identity`
  // lists. A tool that ran and failed is no failure: whatever it printed is
  // read.
  [[nodiscard]] Result<std::vector<std::string>> signing_identities() const;
  // Signs `path` with `identity` for Developer ID distribution, with the
  // entitlements of the property list at `entitlements` when given.
  [[nodiscard]] ToolRun codesign(const std::string& identity, const std::string& path,
                                 const std::optional<std::string>& entitlements = std::nullopt) const;
  [[nodiscard]] ToolRun staple(const std::string& path) const;
  [[nodiscard]] ToolRun validate_staple(const std::string& path) const;

 private:
  [[nodiscard]] ToolRun run(const std::string& program, const std::vector<std::string>& arguments) const;

  std::shared_ptr<ProcessRunner> processes_;
  std::shared_ptr<const stapling::BuiltInStapler> built_in_stapler_;
  std::shared_ptr<const signing::BuiltInSigner> built_in_signer_;
};

// The first of codesign and security (signing with Apple's tools needs both:
// codesign signs, security lists the identities) that the system does not
// have.
[[nodiscard]] std::optional<std::string_view> missing_signing_tool(const ProcessRunner& processes);

// The Developer ID Application identities in the output of
// `security find-identity`: the text between the first and the last double
// quote of each line that names one, in line order.
[[nodiscard]] std::vector<std::string> parse_signing_identities(std::string_view output);

// The argument lists of the tools.
[[nodiscard]] std::vector<std::string> codesign_arguments(
    const std::string& identity, const std::string& path,
    const std::optional<std::string>& entitlements = std::nullopt);
[[nodiscard]] std::vector<std::string> stapler_arguments(std::string_view action, const std::string& path);

}  // namespace tollimerra
