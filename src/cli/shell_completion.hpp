#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tollimerra {

// The completion script of `shell` ("bash", "zsh" or "fish") for the
// commands of the program's usage (`program_forms`, as in --help) and the
// verb table; nothing for another shell.
[[nodiscard]] std::optional<std::string> completion_script(std::string_view shell, std::string_view program_forms);

}  // namespace tollimerra
