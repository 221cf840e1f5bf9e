// What `tollimerra serve` and the window's bridge make of a request: the
// access decision, the body's JSON, the registry's argument extraction, and
// the window's messages.
#include <cstdint>
#include <span>
#include <string>

#include "core/registry.hpp"
#include "core/task_runner.hpp"
#include "fuzz_input.hpp"
#include "shell/serve_access.hpp"
#include "shell/serve_router.hpp"
#include "shell/shell_request.hpp"

namespace {

using namespace tollimerra;

// Runs a command's body on the calling thread: the fuzzer wants no threads.
class InlineRunner final : public TaskRunner {
 public:
  void spawn(std::function<void()> task) override { task(); }
};

const std::string token(64, 'a');

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static InlineRunner runner;
  static const CommandRegistry registry(
      {
          Command{"echo",
                  {{"keyId", ArgumentType::String}, {"filePath", ArgumentType::String}},
                  [](const Arguments& arguments) -> Result<Json> { return Json(arguments.string("keyId")); }},
          Command{"nothing", {}, [](const Arguments&) -> Result<Json> { return Json(nullptr); }},
      },
      runner);
  static const ServeAccess access(token, 9000);
  static const ServeRouter router(
      registry, access, std::span<const EmbeddedAsset>(), [](const std::string&) -> Status { return {}; }, nullptr);

  fuzz::FieldReader fields(data, size);
  const unsigned choice = fields.choice();
  WebRequest request{.method = (choice & 1U) != 0 ? "GET" : "POST", .path = std::string(fields.next())};
  request.headers.emplace_back("Host", (choice & 2U) != 0 ? std::string(fields.next()) : "127.0.0.1:9000");
  if ((choice & 4U) != 0) request.headers.emplace_back("Origin", std::string(fields.next()));
  request.headers.emplace_back("X-Tollimerra-Token", (choice & 8U) != 0 ? std::string(fields.next()) : token);
  request.body = std::string(fields.next());
  WebResponse response = router.handle(request);
  if (response.status == 0) __builtin_trap();

  (void)parse_shell_request(request.body);
  return 0;
}
