/*
 * Checks how a request path is matched to an embedded file, which content type goes with it, and
 * how a chosen path inside an application bundle is traced back to the bundle. The catalogue tests
 * use a small bundle of three files, and the rest work on plain path and type strings.
 */
#include <gtest/gtest.h>

#include <array>

#include "shell/asset_catalog.hpp"
#include "shell/file_choice.hpp"

namespace tollimerra {
namespace {

constexpr std::array<unsigned char, 3> document_bytes{'<', 'p', '>'};
constexpr std::array<unsigned char, 2> script_bytes{'1', ';'};
constexpr std::array<unsigned char, 1> icon_bytes{0};

// The document must be in here: it is the answer to unknown routes as well as to its own path.
const std::array<EmbeddedAsset, 3> bundle{{
    {"/index.html", document_bytes},
    {"/assets/index-a1.js", script_bytes},
    {"/favicon.ico", icon_bytes},
}};

// A path that names an embedded file gets that file; routes such as /history get the document
// instead. "/../../etc/passwd" is treated as one more unknown route.
TEST(AssetCatalogTest, ServesFilesByPathAndTheDocumentForEveryOtherRoute) {
  struct Case {
    const char* request;
    const char* served;
    const char* mime_type;
  };
  for (const auto& [request, served, mime_type] : std::vector<Case>{
           {"/", "/index.html", "text/html"},
           {"", "/index.html", "text/html"},
           {"/index.html", "/index.html", "text/html"},
           {"/assets/index-a1.js", "/assets/index-a1.js", "text/javascript"},
           {"/favicon.ico", "/favicon.ico", "image/x-icon"},
           {"/history", "/index.html", "text/html"},
           {"/credentials/", "/index.html", "text/html"},
           {"/../../etc/passwd", "/index.html", "text/html"},
       }) {
    auto resolved = resolve_asset(bundle, request);
    // Has to be fatal, since the next lines dereference the result.
    ASSERT_TRUE(resolved.has_value()) << request;
    EXPECT_EQ(resolved->asset->path, served) << request;
    EXPECT_EQ(resolved->mime_type, mime_type) << request;
  }
}

// A stale script name must give no result, because HTML sent in place of a script could not run.
// An empty catalogue has no document to fall back on, so even "/" finds nothing.
TEST(AssetCatalogTest, AMissingBundleFileIsNotAnsweredWithTheDocument) {
  EXPECT_FALSE(resolve_asset(bundle, "/assets/index-old.js").has_value());
  EXPECT_FALSE(resolve_asset(std::span<const EmbeddedAsset>{}, "/").has_value());
}

// mime_type_for gives the bare type and falls back to application/octet-stream without a known
// extension. content_type_for then adds the charset to the script and JSON types but leaves
// image/png alone.
TEST(AssetCatalogTest, TextTypesCarryTheirCharset) {
  EXPECT_EQ(mime_type_for("/a/b.css"), "text/css");
  EXPECT_EQ(mime_type_for("/a/b.svg"), "image/svg+xml");
  EXPECT_EQ(mime_type_for("/a/b.woff2"), "font/woff2");
  EXPECT_EQ(mime_type_for("/a/b"), "application/octet-stream");
  EXPECT_EQ(content_type_for("text/javascript"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("application/json"), "application/json; charset=utf-8");
  EXPECT_EQ(content_type_for("image/png"), "image/png");
}

// The first .app directory from the root wins, so a file in Inner.app inside Outer.app gives
// Outer.app. A directory called just ".app" has no name before the extension and does not count,
// nor does "application", which merely contains the letters.
TEST(FileChoiceTest, AnItemInsideABundleStandsForTheOutermostBundle) {
  struct Case {
    const char* chosen;
    const char* answered;
  };
  for (const auto& [chosen, answered] : std::vector<Case>{
           {"/home/dev/App.zip", "/home/dev/App.zip"},
           {"/home/dev/My App.app", "/home/dev/My App.app"},
           {"/home/dev/My App.app/Contents/Info.plist", "/home/dev/My App.app"},
           {"/home/dev/Outer.app/Contents/Helpers/Inner.app/x", "/home/dev/Outer.app"},
           {"/home/dev/.app/file.dmg", "/home/dev/.app/file.dmg"},
           {"/home/dev/application/x.pkg", "/home/dev/application/x.pkg"},
       }) {
    EXPECT_EQ(chosen_item(chosen), answered) << chosen;
  }
}

}  // namespace
}  // namespace tollimerra
