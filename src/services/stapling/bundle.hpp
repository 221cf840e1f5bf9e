#pragma once

#include <filesystem>

#include "core/result.hpp"
#include "platform/plist_reader.hpp"

namespace tollimerra::stapling {

// The main executable of an application bundle: the file that
// CFBundleExecutable in Contents/Info.plist names inside Contents/MacOS.
// Fails with "missing Contents/Info.plist", "no CFBundleExecutable in
// Contents/Info.plist" (also for a property list that cannot be read),
// "main executable NAME not found", or "main executable NAME is outside the
// bundle" when a link leads out of the bundle.
[[nodiscard]] Result<std::filesystem::path> main_executable(const std::filesystem::path& bundle,
                                                            const PlistReader& plists);

// Where the ticket of a bundle is stapled.
[[nodiscard]] std::filesystem::path bundle_staple_path(const std::filesystem::path& bundle);

}  // namespace tollimerra::stapling
