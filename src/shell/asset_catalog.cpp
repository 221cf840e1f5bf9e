/*
 * Turns a request path into an embedded file and its media type. resolve_asset() searches the list
 * it is handed, falls back to the document where that is allowed, and names the type from the
 * extension table; content_type_for() then turns that type into a header value. Nothing here keeps
 * state, and a result points into the caller's list, which must outlive it.
 */
#include "shell/asset_catalog.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace tollimerra {
namespace {

constexpr std::string_view document_path = "/index.html";
constexpr std::string_view bundle_folder = "/assets/";

const EmbeddedAsset* find(std::span<const EmbeddedAsset> assets, std::string_view path) {
  auto found = std::ranges::find(assets, path, &EmbeddedAsset::path);
  return found == assets.end() ? nullptr : &*found;
}

}  // namespace

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  }};
  // Matching is case-sensitive, so "/A.PNG" falls through to the generic type. No entry ends with
  // another, because of the leading dots: "/a.mjs" does not match ".js".
  for (const auto& [extension, type] : types) {
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

std::string content_type_for(std::string_view mime_type) {
  std::string value(mime_type);
  if (mime_type.starts_with("text/") || mime_type == "application/json") value += "; charset=utf-8";
  return value;
}

std::optional<ResolvedAsset> resolve_asset(std::span<const EmbeddedAsset> assets, std::string_view request_path) {
  std::string_view path = request_path == "/" || request_path.empty() ? document_path : request_path;
  // An exact match comes first, so the folder test below sees just the paths that name no file.
  if (const EmbeddedAsset* asset = find(assets, path)) return ResolvedAsset{asset, mime_type_for(asset->path)};
  if (path.starts_with(bundle_folder)) return std::nullopt;
  if (const EmbeddedAsset* document = find(assets, document_path)) {
    return ResolvedAsset{document, mime_type_for(document_path)};
  }
  return std::nullopt;
}

}  // namespace tollimerra
