/*
 * Replaces process starts by scripted answers. install() enters a program both in the set that
 * find() consults and in the list from which run() picks its script, so lookup and run agree.
 * Nothing here takes a lock, so calls from several threads need ordering by the test.
 */
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace tollimerra::testing {

// A process runner that starts nothing: it records every call and answers
// what the test scripted for it.
class FakeProcessRunner final : public ProcessRunner {
 public:
  struct Call {
    std::string program;
    std::vector<std::string> arguments;
  };
  using Script = std::function<Result<ProcessOutput>(const Call&)>;

  // Makes `program` findable and answers its runs with `script`.
  void install(const std::string& program, Script script) {
    installed_.insert(program);
    scripts_.push_back({program, std::move(script)});
  }

  Result<ProcessOutput> run(const std::string& program, const std::vector<std::string>& arguments) override {
    // Recorded before the script is looked for, so runs of programs that were not installed are
    // listed as well.
    calls.push_back({program, arguments});
    // The first match wins: installing a program a second time leaves its earlier script in force.
    for (const auto& [name, script] : scripts_) {
      if (name == program) return script(calls.back());
    }
    return failure("No such file or directory");
  }

  [[nodiscard]] std::optional<std::filesystem::path> find(const std::string& program) const override {
    if (!installed_.contains(program)) return std::nullopt;
    return std::filesystem::path("/fake/bin") / program;
  }

  std::vector<Call> calls;

 private:
  std::set<std::string> installed_;
  std::vector<std::pair<std::string, Script>> scripts_;
};

inline ProcessOutput exited(int code, std::string standard_output = {}, std::string standard_error = {}) {
  ProcessOutput output;
  output.exit_code = code;
  output.standard_output = std::move(standard_output);
  output.standard_error = std::move(standard_error);
  return output;
}

}  // namespace tollimerra::testing
