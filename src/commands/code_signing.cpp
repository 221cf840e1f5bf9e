/*
 * Answers whether code can be signed here, signs a path, and verifies a path's signature. The
 * command bodies are bound to their services once; each later call reads its arguments, runs one
 * helper, and returns JSON or a failure. Signing calls share one tools object, while verification
 * builds its trust afresh on every call.
 */
#include "commands/code_signing.hpp"

#include <string>

#include "services/signing/file_signature.hpp"
#include "services/workflow/apple_tools.hpp"

namespace tollimerra {
namespace {

Status codesign(const AppleTools& tools, const Arguments& arguments) {
  ToolRun run = tools.codesign(arguments.string("identity"), arguments.string("appPath"),
                               arguments.optional_string("entitlementsPath"));
  // No result at all ends here; a run that finished unsuccessfully is handled next and passes on
  // its own kind and output.
  if (!run) return failure("Failed to run codesign: ", run.error());
  if (!run->succeeded) return failure(run->kind, "Code signing failed: " + run->output_and_errors);
  return {};
}

Result<Json> verify_signature(const CommandServices& services, const std::string& path) {
  auto trust = signing::verification_trust(services.extra_signing_roots);
  if (!trust) return failure("Signature verification failed: ", trust.error());
  auto report = signing::verify_file_signature(path, *trust, services.clock.wall_now());
  if (!report) return failure("Signature verification failed: ", report.error());
  return signing::signature_report_json(*report);
}

}  // namespace

Json code_signing_support(const ProcessRunner& processes, bool built_in_signer) {
  Json support = Json::object();
  std::optional<std::string> reason;
  if (!built_in_signer) {
    if (auto missing = missing_signing_tool(processes)) {
      reason = "Code signing needs Apple's " + std::string(*missing) + ", which this system does not have";
    }
  }
  // Derived from `reason`, so the two fields cannot disagree: a missing tool gives false with a
  // text, otherwise true with null.
  support["available"] = !reason;
  support["reason"] = text_or_null(reason);
  return support;
}

NamedBodies code_signing_commands(const CommandServices& services) {
  auto tools = std::make_shared<const AppleTools>(services.processes, nullptr, services.built_in_signer);
  const bool built_in_signer = services.built_in_signer != nullptr;
  // The bodies outlive this call, so they capture copies and shared pointers, not the caller's
  // `services` reference.
  return {
      {"code_signing_support",
       [processes = services.processes, built_in_signer](const Arguments&) -> Result<Json> {
         return code_signing_support(*processes, built_in_signer);
       }},
      {"codesign", [tools](const Arguments& arguments) { return answer(codesign(*tools, arguments)); }},
      {"verify_signature",
       [services](const Arguments& arguments) { return verify_signature(services, arguments.string("appPath")); }},
  };
}

}  // namespace tollimerra
