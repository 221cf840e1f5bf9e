#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tollimerra {

// The PEM text of a private key handed over as text rather than as a file
// (TOLLIMERRA_API_KEY in a CI secret), in any of the forms people paste it
// in: the .p8 file's text (line ends LF or CRLF), the same run together on
// one line, the base64 body alone, or the whole file base64-encoded. The
// answer is a well-formed PEM block with 64-character lines, which the key
// reader takes; nothing when `value` is none of these (a path, for one).
// Nothing of the value is kept beyond the answer: the copies made on the
// way are wiped.
[[nodiscard]] std::optional<std::string> pem_key_text(std::string_view value);

}  // namespace tollimerra
