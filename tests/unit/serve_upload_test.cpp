/*
 * Drives the upload and path-kind routes by handing WebRequest values straight to a ServeRouter,
 * with no socket between, and then checks the disk below a temporary folder. The helpers build on
 * each other: start declares a name and size and returns the upload's id, piece sends bytes at an
 * offset, and both go through post, which adds the headers. An upload runs through start, pieces
 * in offset order, finish and discard. The fixture owns the UploadArea while the router gets a
 * plain pointer to it, so no request may follow once a test has destroyed the area.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/serve_router.hpp"
#include "support/temp_directory.hpp"

namespace tollimerra {
namespace {

namespace fs = std::filesystem;

const std::string token(64, 'd');
const std::string host = "127.0.0.1:9100";

// A failed stat gives 0, which equals neither 0700 nor 0600, so a missing path fails the mode
// checks instead of throwing. The mask drops the file type bits but keeps the set-id and sticky
// bits, so those would show up as a mismatch too.
unsigned mode_of(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777U;
}

// A file that cannot be opened also reads as an empty string, so an expected "" proves something
// only when the path is known to exist.
std::string contents_of(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The upload routes of `tollimerra serve` over a real folder: what a page
// sends is written only inside the area's private folder, under a checked
// name, never past its declared size, and is gone after a discard or with
// the area.
class ServeUploadTest : public ::testing::Test {
 protected:
  ThreadPerTaskRunner runner_;
  CommandRegistry registry_{{}, runner_};
  ServeAccess access_{token, 9100};
  testing::TempDirectory parent_;
  // Declared after parent_ and before router_: the area is made inside parent_ and destroyed
  // before it, and router_ needs area_.get() while it is being constructed.
  std::unique_ptr<UploadArea> area_ = std::move(UploadArea::create(parent_.path()).value());
  ServeRouter router_{registry_, access_, {}, [](const std::string&) -> Status { return {}; }, nullptr, area_.get()};

  WebResponse post(const std::string& path, std::string body, bool with_token = true,
                   std::vector<std::pair<std::string, std::string>> query = {}) {
    WebRequest request{.method = "POST",
                       .path = path,
                       .headers = {{"Host", host}},
                       .query = std::move(query),
                       .body = std::move(body)};
    // Leaving this header out is the one difference from an accepted request, so a 403 can be put
    // down to the token.
    if (with_token) request.headers.emplace_back("X-Tollimerra-Token", token);
    return router_.handle(request);
  }

  // The body is the raw bytes; the upload's id and the offset travel in the query. The offset is
  // unsigned here, so a test of "-1" has to call post itself.
  WebResponse piece(const std::string& upload, std::uint64_t offset, std::string bytes, bool with_token = true) {
    return post("/api/upload/piece", std::move(bytes), with_token,
                {{"upload", upload}, {"offset", std::to_string(offset)}});
  }

  std::string start(const std::string& name, std::uint64_t size) {
    auto response = post("/api/upload/start", Json{{"name", name}, {"size", size}}.dump());
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and do not
    // compile in a function that returns a string.
    EXPECT_EQ(response.status, 200) << response.body;
    return Json::parse(response.body).value("upload", "");
  }

  // Every file below the area's folder.
  std::vector<fs::path> files_in_area() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(area_->root())) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
  }
};

TEST_F(ServeUploadTest, AFileArrivesInPiecesUnderItsOwnNameInAPrivateFolderAndIsGoneAfterADiscard) {
  EXPECT_EQ(mode_of(area_->root()), 0700U);
  const std::string upload = start("My App.zip", 10);
  // The literal is split because a hex escape takes in all hex digits that follow: in "\x04ab" the
  // a and b would become part of the escape. The piece is 4 + 2 = 6 bytes.
  EXPECT_EQ(piece(upload, 0,
                  "PK\x03\x04"
                  "ab")
                .body,
            R"({"received":6})");
  // With 6 of the 10 declared bytes received, finish is refused, yet the upload stays open and
  // takes the next piece at offset 6.
  EXPECT_EQ(post("/api/upload/finish", Json{{"upload", upload}}.dump()).status, 400) << "incomplete";
  EXPECT_EQ(piece(upload, 6, "cdef").body, R"({"received":10})");

  auto finished = post("/api/upload/finish", Json{{"upload", upload}}.dump());
  ASSERT_EQ(finished.status, 200) << finished.body;
  const fs::path path = Json::parse(finished.body).at("path").get<std::string>();
  EXPECT_EQ(path.filename(), "My App.zip");
  // The file lies in a folder of its own directly below the root, hence two steps up.
  EXPECT_EQ(path.parent_path().parent_path(), area_->root());
  EXPECT_EQ(mode_of(path), 0600U);
  EXPECT_EQ(mode_of(path.parent_path()), 0700U);
  EXPECT_EQ(contents_of(path), std::string("PK\x03\x04"
                                           "abcdef"));

  EXPECT_EQ(post("/api/upload/discard", Json{{"upload", upload}}.dump()).status, 200);
  EXPECT_FALSE(fs::exists(path.parent_path()));
  EXPECT_EQ(post("/api/upload/finish", Json{{"upload", upload}}.dump()).status, 404);

  // What is left when the server ends goes with the area.
  const std::string left = start("Left.dmg", 1);
  ASSERT_EQ(piece(left, 0, "x").status, 200);
  // A copy, since the root cannot be asked for once the area is destroyed.
  const fs::path root = area_->root();
  area_.reset();
  EXPECT_FALSE(fs::exists(root));
}

TEST_F(ServeUploadTest, RefusesRequestsWithoutTheTokenAndNamesOrSizesItCannotTake) {
  struct Case {
    const char* what;
    std::string name;
    std::uint64_t size;
    int status;
    std::string fragment;
  };
  for (const auto& [what, name, size, status, fragment] : std::vector<Case>{
           {"a parent folder", "../../etc/evil.zip", 1, 400, "folder part"},
           {"a folder part", "folder/App.zip", 1, 400, "folder part"},
           {"a backslash", "..\\App.zip", 1, 400, "folder part"},
           {"a leading dot", "..zip", 1, 400, "begin with a dot"},
           {"a leading hyphen", "-rf.pkg", 1, 400, "hyphen"},
           {"a control character", "App\n.zip", 1, 400, "control characters"},
           {"a type that is not one file to notarize", "App.app", 1, 400, ".zip, .dmg or .pkg"},
           {"no name", "", 1, 400, "from 1 to"},
           {"too large", "Huge.dmg", UploadArea::largest_file + 1, 413, "larger than"},
       }) {
    auto response = post("/api/upload/start", Json{{"name", name}, {"size", size}}.dump());
    EXPECT_EQ(response.status, status) << what << ": " << response.body;
    EXPECT_NE(response.body.find(fragment), std::string::npos) << what << ": " << response.body;
  }
  EXPECT_TRUE(files_in_area().empty());
  // files_in_area lists regular files, so this second check is what catches an empty folder left
  // behind by a refused start.
  EXPECT_TRUE(fs::is_empty(area_->root()));

  EXPECT_EQ(post("/api/upload/start", Json{{"name", "A.zip"}, {"size", 1}}.dump(), false).status, 403);
  const std::string upload = start("A.zip", 4);
  EXPECT_EQ(piece(upload, 0, "abcd", false).status, 403);
  EXPECT_EQ(post("/api/upload/finish", Json{{"upload", upload}}.dump(), false).status, 403);
  // Past the declared size, out of order, or for nobody's upload.
  EXPECT_EQ(piece(upload, 0, "abcde").status, 413);
  // Bytes 2 to 3 would fit into the declared 4, but nothing has been received yet, so the next
  // piece has to begin at 0.
  EXPECT_EQ(piece(upload, 2, "ab").status, 400);
  EXPECT_EQ(piece("not-an-upload", 0, "ab").status, 404);
  EXPECT_EQ(post("/api/upload/piece", "ab", true, {{"upload", upload}, {"offset", "-1"}}).status, 400);
  // The file exists from the start request on, and at(0) throws if it does not. Its being empty
  // shows that the refused pieces wrote nothing, not even the first 4 of the 5 bytes sent above.
  EXPECT_EQ(contents_of(files_in_area().at(0)), "");
}

TEST_F(ServeUploadTest, APathTypedIntoThePageIsToldAsFileFolderOrMissingBehindTheToken) {
  std::ofstream(parent_ / "App.zip") << "PK";
  fs::create_directory(parent_ / "App.app");
  // /dev/null exists but is neither a regular file nor a folder, so it covers the remaining
  // answer.
  for (const auto& [path, kind] : std::vector<std::pair<std::string, std::string>>{
           {parent_.file("App.zip"), "file"},
           {parent_.file("App.app"), "folder"},
           {parent_.file("Gone.dmg"), "missing"},
           {"/dev/null", "other"},
       }) {
    auto response = post("/api/path-kind", Json{{"path", path}}.dump());
    EXPECT_EQ(response.body, R"({"kind":")" + kind + R"("})") << path;
  }
  EXPECT_EQ(post("/api/path-kind", Json{{"path", parent_.file("App.zip")}}.dump(), false).status, 403);
}

}  // namespace
}  // namespace tollimerra
