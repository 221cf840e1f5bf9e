#pragma once

#include <filesystem>

#include "core/result.hpp"

namespace tollimerra::stapling {

// The items a ticket can be stapled to.
enum class StapleCarrier { Bundle, DiskImage, Package };

// What `path` is as far as stapling goes, told by its content (a folder with
// Contents/Info.plist, a UDIF disk image, a xar package), so that a request
// to staple after notarizing is refused before anything is uploaded.
// Anything else fails with ErrorKind::Unsupported and a text that names the
// item and says what to staple instead; a zip archive is told as such,
// because it is what people most often submit.
[[nodiscard]] Result<StapleCarrier> staple_carrier(const std::filesystem::path& path);

}  // namespace tollimerra::stapling
