#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace tollimerra {

// One file of the UI bundle, embedded in the program.
struct EmbeddedAsset {
  std::string_view path;  // from the bundle's root, beginning with "/"
  std::span<const unsigned char> bytes;
};

// The UI bundle built into this program (generated at build time).
[[nodiscard]] std::span<const EmbeddedAsset> embedded_ui_assets();

struct ResolvedAsset {
  const EmbeddedAsset* asset;
  std::string_view mime_type;  // without parameters
};

// Finds what to serve for a request path (without query or fragment). A path
// naming no file gets the document itself, so that every route of the page
// loads it; only a missing file below "/assets/" is not found, since the
// document never stands in for a script or a style sheet.
[[nodiscard]] std::optional<ResolvedAsset> resolve_asset(std::span<const EmbeddedAsset> assets,
                                                         std::string_view request_path);

// The media type of a bundle file, by its extension.
[[nodiscard]] std::string_view mime_type_for(std::string_view path);

// The Content-Type header value: text types carry their UTF-8 charset.
[[nodiscard]] std::string content_type_for(std::string_view mime_type);

}  // namespace tollimerra
