/*
 * Drives BuiltInStapler and the record-name functions directly on freshly built bundles, disk
 * images and packages, with a local service handing out the tickets. The expected record name
 * comes from a separate oracle, a ticket is registered under it, and the stapler then has to find,
 * write and validate that ticket. Failure tests compare snapshots of the item's folder from before
 * and after. The suite shares one service that is reset before each test, so a test must register
 * the tickets and scripts it needs itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/plist_reader.hpp"
#include "platform/random_access_file.hpp"
#include "services/crypto/crypto.hpp"
#include "services/stapling/byte_source.hpp"
#include "services/stapling/macho.hpp"
#include "services/stapling/stapler.hpp"
#include "services/stapling/xar.hpp"
#include "support/child_process.hpp"
#include "support/standin.hpp"
#include "support/stapling_fixtures.hpp"
#include "support/temp_directory.hpp"

namespace tollimerra::stapling {
namespace {

using test_support::StandinService;
using testing::fake_ticket;
using testing::MachOArchitecture;
using testing::MachOSigning;
using testing::oracle_record_names;
using testing::PlistFormat;
using testing::read_file;
using testing::run_child;
using testing::TempDirectory;
using testing::write_file;

// Returns a value, so it cannot use the ASSERT macros. A failure is recorded with EXPECT and an
// empty list returned, which the caller's comparison then also rejects.
std::vector<std::string> names_of(const std::filesystem::path& executable) {
  auto file = RandomAccessFile::open(executable);
  EXPECT_TRUE(file) << file.error();
  if (!file) return {};
  auto names = macho_record_names(FileSource(**file));
  EXPECT_TRUE(names) << names.error();
  return names.value_or(std::vector<std::string>{});
}

// Every file below `folder` with its contents, to show that nothing changed
// and that nothing was left beside the item.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string key = entry.path().lexically_relative(folder).string();
    // Links are tested first because is_regular_file() follows them. A link is recorded by its
    // target, so swapping it for a copy of the file would show as a change.
    if (entry.is_symlink()) {
      files[key] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      // A digest stands for the contents, which keeps the map small and a failed comparison
      // readable.
      files[key] = crypto::sha256_hex(read_file(entry.path()));
    } else {
      files[key] = "folder";
    }
  }
  return files;
}

class StaplingSystemTest : public ::testing::Test {
 protected:
  // Starts one server for the whole suite. A failed start is only noted here; SetUp then reports
  // the saved text for each test.
  static void SetUpTestSuite() {
    auto started = StandinService::start();
    if (started) {
      service_ = std::move(*started);
    } else {
      start_error_ = started.error().text;
    }
  }
  static void TearDownTestSuite() { service_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(service_) << start_error_;
    // Without this, tickets and recorded requests of an earlier test would carry over, and the
    // test that expects no lookups at all would depend on the order of the tests.
    ASSERT_TRUE(service_->reset());
  }

  // Returns a new stapler for each call, so a validation cannot lean on something that an earlier
  // staple kept in memory. Address and CA both come from the running service.
  [[nodiscard]] static BuiltInStapler stapler() {
    const Endpoints endpoints = service_->endpoints();
    return BuiltInStapler(TicketService(make_http_client, TicketServiceSettings{.base_url = endpoints.ticket_base_url,
                                                                                .ca_file = endpoints.ca_file}),
                          make_plist_reader());
  }

  // Posting a name again replaces its ticket, which the restapling test depends on. A failed
  // assertion here leaves just this helper; the calling test goes on.
  static void give_ticket(const std::string& name, const std::string& ticket) {
    ASSERT_TRUE(service_->control_json("POST", "/tickets",
                                       {{"records", {{name, {{"ticket", testing::base64_text(ticket)}}}}}}));
  }

  [[nodiscard]] std::filesystem::path signed_bundle(const std::string& name, PlistFormat format) const {
    const auto executable =
        build_executable(work_.path(), name + "-bin", MachOArchitecture::Arm64, MachOSigning::AdHoc);
    return build_bundle(work_.path(), name, executable, format);
  }

  static std::filesystem::path build_executable(const std::filesystem::path& folder, const std::string& name,
                                                MachOArchitecture architecture, MachOSigning signing) {
    return testing::build_executable(folder, name, architecture, signing);
  }

  static inline std::unique_ptr<StandinService> service_;
  static inline std::string start_error_;
  TempDirectory work_;
};

TEST_F(StaplingSystemTest, RecordNamesAgreeWithTheIndependentOracle) {
  const auto arm = build_executable(work_.path(), "arm", MachOArchitecture::Arm64, MachOSigning::AdHoc);
  const auto intel = build_executable(work_.path(), "intel", MachOArchitecture::X86_64, MachOSigning::AdHoc);
  // The slices are given as Intel first, then Arm. The comparison with the oracle below is between
  // lists, so the names must also agree in their order.
  const auto universal = testing::build_universal(work_.path(), "universal", {intel, arm});
  for (const auto& executable : {arm, intel, universal}) {
    const auto names = names_of(executable);
    EXPECT_EQ(names, oracle_record_names("macho", executable)) << executable;
    for (const auto& name : names) EXPECT_TRUE(name.starts_with("2/2/")) << name;
  }
  // A universal file has a code signature for each slice and therefore one record name per slice,
  // here two.
  EXPECT_EQ(names_of(universal).size(), 2U);

  const std::vector<std::filesystem::path> packages{
      testing::build_package_with_bsdtar(work_.path(), "tool"),
      testing::build_package(work_.path(), "sha256", "sha256"),
      testing::build_package(work_.path(), "sha512", "sha512"),
  };
  // Matched to `packages` by position: the SHA-1 package expects "2/1/", the SHA-256 one "2/2/"
  // and the SHA-512 one "2/5/". A package added above needs its prefix at the same index.
  const std::vector<std::string> prefixes{"2/1/", "2/2/", "2/5/"};
  for (std::size_t index = 0; index < packages.size(); ++index) {
    auto file = RandomAccessFile::open(packages[index]);
    ASSERT_TRUE(file);
    auto name = package_record_name(FileSource(**file));
    ASSERT_TRUE(name) << name.error();
    EXPECT_EQ(std::vector<std::string>{*name}, oracle_record_names("pkg", packages[index]));
    EXPECT_TRUE(name->starts_with(prefixes[index])) << *name;
  }
}

// One supported item: how to make it, how its record name is found by the
// oracle, and what other programs must still read after stapling.
struct Item {
  std::string label;
  std::function<std::filesystem::path(const std::filesystem::path&)> make;
  // Gives a list because a universal executable has several names. It is called before and after
  // stapling, so it must work on stapled items too.
  std::function<std::vector<std::string>(const std::filesystem::path&)> oracle;
  // Called after the first staple and again after the replacement, in the same folder. It reports
  // through EXPECT, so later checks still run.
  std::function<void(const std::filesystem::path&)> still_readable;
};

std::vector<Item> items() {
  // Relies on the main executable having the same name as the bundle folder without its extension,
  // so that "Xml" is looked up as Contents/MacOS/Xml.
  const auto bundle_oracle = [](const std::filesystem::path& bundle) {
    const std::string name = bundle.stem().string();
    return oracle_record_names("macho", bundle / "Contents" / "MacOS" / name);
  };
  const auto otool_reads = [](const std::filesystem::path& bundle) {
    const auto executable = bundle / "Contents" / "MacOS" / bundle.stem().string();
    const auto result = run_child({"llvm-otool-19", "-l", executable.string()});
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    // The load command that points to the signature must survive, since the record name is taken
    // from that signature.
    EXPECT_NE(result.standard_output.find("LC_CODE_SIGNATURE"), std::string::npos);
  };
  return {
      {"bundle with an XML Info.plist",
       [](const std::filesystem::path& folder) {
         const auto executable =
             testing::build_executable(folder, "xml-bin", MachOArchitecture::Arm64, MachOSigning::AdHoc);
         return testing::build_bundle(folder, "Xml", executable, PlistFormat::Xml);
       },
       bundle_oracle, otool_reads},
      {"universal bundle with a binary Info.plist",
       [](const std::filesystem::path& folder) {
         const auto intel = testing::build_executable(folder, "intel", MachOArchitecture::X86_64, MachOSigning::AdHoc);
         const auto arm = testing::build_executable(folder, "arm", MachOArchitecture::Arm64, MachOSigning::AdHoc);
         const auto universal = testing::build_universal(folder, "universal", {intel, arm});
         return testing::build_bundle(folder, "Binary", universal, PlistFormat::Binary);
       },
       bundle_oracle, otool_reads},
      {"disk image", [](const std::filesystem::path& folder) { return testing::build_disk_image(folder, "Image"); },
       [](const std::filesystem::path& image) { return oracle_record_names("dmg", image); },
       [](const std::filesystem::path& image) {
         auto tested = run_child({"7zz", "t", image.string()});
         EXPECT_EQ(tested.exit_status, 0) << tested.standard_output << tested.standard_error;
         const auto raw = image.parent_path() / "converted.img";
         auto converted = run_child({"dmg2img", "-i", image.string(), "-o", raw.string()});
         EXPECT_EQ(converted.exit_status, 0) << converted.standard_output << converted.standard_error;
         // The image was built from Image.iso in the same folder. Comparing the converted data
         // with it byte for byte shows that adding the staple left the disk's contents alone.
         EXPECT_EQ(read_file(raw), read_file(image.parent_path() / "Image.iso"));
         // This check runs twice in one folder; deleting the result keeps the second run from
         // comparing an old conversion.
         std::filesystem::remove(raw);
       }},
      {"flat package (bsdtar, SHA-1)",
       [](const std::filesystem::path& folder) { return testing::build_package_with_bsdtar(folder, "Tool"); },
       [](const std::filesystem::path& package) { return oracle_record_names("pkg", package); },
       [](const std::filesystem::path& package) {
         auto listed = run_child({"bsdtar", "-tf", package.string()});
         EXPECT_EQ(listed.exit_status, 0) << listed.standard_error;
         // The staple is extra data after the end of the archive, and an ordinary archive reader
         // still has to list the payload.
         EXPECT_NE(listed.standard_output.find("payload.txt"), std::string::npos) << listed.standard_output;
       }},
      {"flat package (SHA-256)",
       [](const std::filesystem::path& folder) { return testing::build_package(folder, "Sha256", "sha256"); },
       [](const std::filesystem::path& package) { return oracle_record_names("pkg", package); },
       [](const std::filesystem::path&) {}},
  };
}

// A bundle keeps its staple in a file of its own, while a disk image or package carries it inside
// the item itself.
std::filesystem::path staple_file_of(const std::filesystem::path& item) {
  return std::filesystem::is_directory(item) ? item / "Contents" / "CodeResources" : item;
}

// Flips one byte inside the stapled ticket (past its magic).
void tamper_with_staple(const std::filesystem::path& item, const std::string& ticket) {
  const auto file = staple_file_of(item);
  std::string bytes = read_file(file);
  // Searches from the end, where the staple lies in a package. The assertion also guards the index
  // below, as npos would put it outside the string.
  const auto at = bytes.rfind(ticket);
  ASSERT_NE(at, std::string::npos);
  // Changes the byte halfway through the ticket: for a ticket of 40 bytes at offset 1000, that is
  // byte 1020. Flipping a single bit always gives a different byte and keeps the file's length, so
  // validation has to notice the content.
  bytes[at + ticket.size() / 2] = static_cast<char>(bytes[at + ticket.size() / 2] ^ 0x20);
  write_file(file, bytes);
}

TEST_F(StaplingSystemTest, EachKindIsStapledValidatedAndRestapled) {
  for (const Item& item : items()) {
    SCOPED_TRACE(item.label);
    TempDirectory folder;
    const auto path = item.make(folder.path());
    const auto names = item.oracle(path);
    ASSERT_FALSE(names.empty());
    // Only the last name (the second slice of a universal file) has a ticket.
    const std::string first = fake_ticket("first " + item.label);
    // A universal file's first name has no ticket, so the stapler has to go on to the next name
    // after the service reports the first as not found.
    give_ticket(names.back(), first);

    EXPECT_EQ(stapler().validate(path).error().text, "no staple");
    auto stapled = stapler().staple(path);
    ASSERT_TRUE(stapled) << stapled.error();
    EXPECT_TRUE(stapler().validate(path)) << stapler().validate(path).error();
    // Stapling must not alter what the record name is computed from; otherwise the ticket just
    // attached would no longer belong to the item.
    EXPECT_EQ(item.oracle(path), names);
    item.still_readable(path);
    EXPECT_NE(read_file(staple_file_of(path)).find(first), std::string::npos);

    // The service now hands out another ticket: the old staple no longer
    // validates, and stapling again replaces it.
    const std::string second = fake_ticket("second " + item.label + " longer");
    give_ticket(names.back(), second);
    EXPECT_TRUE(
        stapler().validate(path).error().text.starts_with("stapled ticket differs from the ticket for record "));
    // A bundle is a folder and has no useful file size, so 0 is a placeholder that is not read
    // later.
    const auto size_before = std::filesystem::is_directory(path) ? 0 : std::filesystem::file_size(path);
    ASSERT_TRUE(stapler().staple(path));
    EXPECT_TRUE(stapler().validate(path));
    const std::string contents = read_file(staple_file_of(path));
    EXPECT_EQ(contents.find(first), std::string::npos);
    // The first and the last match being the same position means that the new ticket occurs once,
    // so no second copy was appended.
    EXPECT_EQ(contents.find(second), contents.rfind(second));
    if (!std::filesystem::is_directory(path)) {
      // The file may grow only by the difference between the tickets. A staple added behind the
      // old one would make it grow by a whole ticket and its framing.
      EXPECT_EQ(std::filesystem::file_size(path), size_before + second.size() - first.size());
    }
    item.still_readable(path);

    tamper_with_staple(path, second);
    EXPECT_FALSE(stapler().validate(path));
    // Looks at names alone: a temporary file used for writing the replacement must be gone after
    // two staples.
    for (const auto& [file, digest] : snapshot(folder.path())) {
      EXPECT_EQ(file.find(".tollimerra-"), std::string::npos) << "left behind: " << file;
    }
  }
}

// A package stapled here is read by an independent reader of the layout
// macOS reads; a staple already at its end, in that layout or in the one
// earlier releases wrote, is replaced rather than left in front.
TEST_F(StaplingSystemTest, PackageStaplesAreWrittenInTheLayoutMacOsReads) {
  const std::string old_ticket = fake_ticket("stapled before");
  // Made by the stapler's own code, whereas the earlier layout comes from the fixtures.
  const Bytes current_staple = package_staple_suffix(Bytes(old_ticket.begin(), old_ticket.end()));
  const Bytes earlier_staple = testing::earlier_layout_staple(old_ticket);
  const auto bsdtar = [](const std::filesystem::path& folder) {
    return testing::build_package_with_bsdtar(folder, "Tool");
  };
  struct Case {
    std::string label;
    std::function<std::filesystem::path(const std::filesystem::path&)> make;
    // Appended to the fresh package before the test; empty leaves the package unstapled.
    Bytes staple_before;
    // Compared as a prefix, because one of the reasons goes on with the record name.
    std::string reason_before;
  };
  const std::vector<Case> cases{
      {"package not stapled", bsdtar, {}, "no staple"},
      {"package stapled by an earlier release",
       [](const std::filesystem::path& folder) { return testing::build_package(folder, "Sha256", "sha256"); },
       earlier_staple, "staple in an outdated layout"},
      {"package stapled in the current layout", bsdtar, current_staple,
       "stapled ticket differs from the ticket for record "},
  };
  for (const auto& [label, make, staple_before, reason_before] : cases) {
    SCOPED_TRACE(label);
    const TempDirectory folder;
    const auto package = make(folder.path());
    // Read before a staple is appended, so it marks where the package proper ends. The later
    // checks measure from here.
    const std::string content = read_file(package);
    write_file(package, content + std::string(staple_before.begin(), staple_before.end()));
    const std::string ticket = fake_ticket(label);
    // The oracle reads the package with the old staple already attached, so trailing data must not
    // affect the name.
    give_ticket(oracle_record_names("pkg", package).at(0), ticket);
    const auto before = stapler().validate(package);
    ASSERT_FALSE(before);
    EXPECT_TRUE(before.error().text.starts_with(reason_before)) << before.error();

    auto stapled = stapler().staple(package);
    ASSERT_TRUE(stapled) << stapled.error();
    EXPECT_TRUE(stapler().validate(package));
    const std::string contents = read_file(package);
    EXPECT_EQ(contents.substr(0, content.size()), content);
    // The staple is the ticket between two records of 16 bytes each, hence 32 extra bytes. An old
    // staple left in front would make the file longer than this.
    EXPECT_EQ(contents.size(), content.size() + 32 + ticket.size());
    const std::string end = std::to_string(content.size());
    // The first record, type 1 with length 0, sits directly at the end of the package, the ticket
    // follows it, and the type 2 record with the ticket's length comes last. For a package of 1000
    // bytes and a ticket of 40, the records are at 1000 and 1056 and the file ends at 1072.
    EXPECT_EQ(testing::oracle_staple_records(package, ticket),
              "package bytes end at " + end + "\nat " + end + ": b't8lr' version 1 type 1 length 0 reserved 0\nat " +
                  std::to_string(content.size() + 16 + ticket.size()) + ": b't8lr' version 1 type 2 length " +
                  std::to_string(ticket.size()) + " reserved 0\n");
  }
}

TEST_F(StaplingSystemTest, FailuresLeaveTheItemAsItWas) {
  // Built in the fixture's folder and not in the folder a case gets, so a link to it really leaves
  // the bundle.
  const auto outside = build_executable(work_.path(), "outside", MachOArchitecture::Arm64, MachOSigning::AdHoc);
  struct Case {
    std::string label;
    std::function<std::filesystem::path(const std::filesystem::path&)> make;
    // The complete error text, which staple and validate must both give.
    std::string reason;
  };
  const std::vector<Case> cases{
      {"unsigned executable",
       [](const std::filesystem::path& folder) {
         return testing::build_bundle(
             folder, "Unsigned",
             testing::build_executable(folder, "raw", MachOArchitecture::X86_64, MachOSigning::Unsigned),
             PlistFormat::Xml);
       },
       "not signed"},
      {"missing Info.plist",
       [](const std::filesystem::path& folder) {
         const auto bundle = testing::build_bundle(
             folder, "NoPlist", testing::build_executable(folder, "a", MachOArchitecture::Arm64, MachOSigning::AdHoc),
             PlistFormat::Xml);
         std::filesystem::remove(bundle / "Contents" / "Info.plist");
         return bundle;
       },
       "missing Contents/Info.plist"},
      {"damaged Info.plist",
       [](const std::filesystem::path& folder) {
         const auto bundle = testing::build_bundle(
             folder, "Damaged", testing::build_executable(folder, "a", MachOArchitecture::Arm64, MachOSigning::AdHoc),
             PlistFormat::Xml);
         const auto plist = bundle / "Contents" / "Info.plist";
         const std::string text = read_file(plist);
         // Half an XML file cannot be parsed. The expected reason shows that this is reported like
         // a plist without the key, not as a parse error of its own.
         write_file(plist, text.substr(0, text.size() / 2));
         return bundle;
       },
       "no CFBundleExecutable in Contents/Info.plist"},
      {"truncated Mach-O",
       [](const std::filesystem::path& folder) {
         const auto bundle = testing::build_bundle(
             folder, "Cut", testing::build_executable(folder, "a", MachOArchitecture::Arm64, MachOSigning::AdHoc),
             PlistFormat::Binary);
         // Keeps the start of the file, so it is still recognized as Mach-O, but what the headers
         // refer to further on is gone.
         std::filesystem::resize_file(bundle / "Contents" / "MacOS" / "Cut", 4096);
         return bundle;
       },
       "damaged Mach-O file"},
      {"executable linked from outside the bundle",
       [&outside](const std::filesystem::path& folder) {
         const auto bundle = testing::build_bundle(folder, "Linked", outside, PlistFormat::Xml);
         const auto executable = bundle / "Contents" / "MacOS" / "Linked";
         std::filesystem::remove(executable);
         // The path still lies inside the bundle and the target is a properly signed executable,
         // so the case fails only if the link is resolved before the location is judged.
         std::filesystem::create_symlink(outside, executable);
         return bundle;
       },
       "main executable Linked is outside the bundle"},
      {"plain file",
       [](const std::filesystem::path& folder) {
         write_file(folder / "notes.txt", "not an installer\n");
         return folder / "notes.txt";
       },
       "unsupported file type"},
      {"unsigned disk image",
       [](const std::filesystem::path& folder) {
         const auto image = testing::disk_image_bytes(testing::FixtureBytes(4096, 1), false);
         write_file(folder / "plain.dmg", std::string(image.begin(), image.end()));
         return folder / "plain.dmg";
       },
       "not signed"},
  };
  for (const auto& [label, make, reason] : cases) {
    SCOPED_TRACE(label);
    TempDirectory folder;
    const auto path = make(folder.path());
    const auto before = snapshot(folder.path());
    auto stapled = stapler().staple(path);
    ASSERT_FALSE(stapled);
    EXPECT_EQ(stapled.error().text, reason);
    EXPECT_EQ(stapler().validate(path).error().text, reason);
    EXPECT_EQ(snapshot(folder.path()), before);
  }
  // These items must be turned down on local grounds, before a lookup is sent.
  EXPECT_TRUE(service_->requests("ticketLookup")->empty());
}

TEST_F(StaplingSystemTest, TicketServiceFailuresAreReportedAndChangeNothing) {
  const auto image = testing::build_disk_image(work_.path(), "Image");
  const auto name = oracle_record_names("dmg", image).at(0);
  const auto before = snapshot(work_.path());
  struct Case {
    // Sent to the service before stapling to fix its answer. Null sets no script, so the service
    // answers in its usual way for a name without a ticket.
    Json script;
    std::string error_start;
  };
  const std::vector<Case> cases{
      {nullptr, "no ticket for record " + name + ": Record not found"},
      {{{"route", "ticketLookup"}, {"status", 500}, {"body", "<html>down</html>"}},
       "ticket service answered (HTTP 500): <html>down</html>"},
      {{{"route", "ticketLookup"}, {"fault", "reset"}}, "ticket service unreachable: "},
      {{{"route", "ticketLookup"}, {"status", 200}, {"body", "{\"records\":"}},
       "malformed answer from the ticket service: "},
      {{{"route", "ticketLookup"}, {"status", 200}, {"body", {{"records", {{{"recordName", name}}}}}}},
       "malformed answer from the ticket service: "},
  };
  for (const auto& [script, error_start] : cases) {
    if (!script.is_null()) {
      ASSERT_TRUE(service_->script(script));
    }
    auto stapled = stapler().staple(image);
    ASSERT_FALSE(stapled) << error_start;
    // Compared as a prefix, since the unreachable and malformed cases go on with details that are
    // not fixed here.
    EXPECT_TRUE(stapled.error().text.starts_with(error_start)) << stapled.error();
    EXPECT_EQ(snapshot(work_.path()), before);
  }
  // What the service was sent: one JSON lookup of the image's record name, without credentials.
  auto requests = service_->requests("ticketLookup");
  ASSERT_TRUE(requests);
  // Must come before front(), which is undefined on an empty list.
  ASSERT_FALSE(requests->empty());
  const Json& first = requests->front();
  EXPECT_EQ(first["method"], "POST");
  // The innermost braces form one object and the pair around them an array, so the expected body
  // is {"records": [{"recordName": name}]}.
  EXPECT_EQ(Json::parse(first["body"].get<std::string>()), Json({{"records", {{{"recordName", name}}}}}));
  for (const auto& header : first["headers"]) EXPECT_NE(header[0].get<std::string>(), "Authorization");
}

TEST_F(StaplingSystemTest, ReadOnlyItemsAreNotStapled) {
  const auto package = testing::build_package_with_bsdtar(work_.path(), "Locked");
  give_ticket(oracle_record_names("pkg", package).at(0), fake_ticket("locked"));
  // Mode 0440. A ticket is registered, so the missing write permission is the one thing that
  // stands in the way of stapling.
  std::filesystem::permissions(package, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  const auto before = snapshot(work_.path());
  auto stapled = stapler().staple(package);
  ASSERT_FALSE(stapled);
  EXPECT_EQ(stapled.error().text, package.string() + " is read-only");
  EXPECT_EQ(snapshot(work_.path()), before);

  // A writable package keeps its permission bits through the replacement.
  std::filesystem::permissions(package, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                            std::filesystem::perms::others_read);
  ASSERT_TRUE(stapler().staple(package));
  EXPECT_EQ(std::filesystem::status(package).permissions(), std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::owner_write |
                                                                std::filesystem::perms::others_read);
}

}  // namespace
}  // namespace tollimerra::stapling
