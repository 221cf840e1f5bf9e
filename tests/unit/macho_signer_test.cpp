/*
 * Signs Mach-O files and checks the outcome with readers other than the signer. Images are built
 * with clang, lld and llvm-lipo, then go through sign_macho_file, which hands each architecture's
 * code directory to a CodeDirectorySigner and embeds what it answers. One signer here gives
 * predictable bytes that a test can work out again, and the other calls openssl for a signature
 * that can be verified. A Python script, the llvm tools and the stapler's reader then examine the
 * written file. The last tests make signing fail or kill the process midway, and expect the
 * original file and its folder to be unchanged.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "platform/random_access_file.hpp"
#include "services/crypto/crypto.hpp"
#include "services/signing/macho_signer.hpp"
#include "services/stapling/macho.hpp"
#include "support/child_process.hpp"
#include "support/stapling_fixtures.hpp"
#include "support/temp_directory.hpp"

namespace tollimerra::signing {
namespace {

using testing::MachOArchitecture;
using testing::MachOSigning;
using testing::read_file;
using testing::run_tool;
using testing::TempDirectory;
using testing::write_file;

// The space reserved is larger than the signature, so the ordinary cases leave room unused. One
// refusal case answers a single byte more than this.
constexpr std::size_t test_reserved_size = 6000;
constexpr std::size_t test_signature_size = 1500;
const std::string team = "TEAM123456";

// Stands in for the CMS signer: answers bytes that depend on the code
// directory it was given (its SHA-256, then filler), so that the test can
// tell that each architecture's signature covers that architecture's own
// code directory.
class RecordingSigner final : public CodeDirectorySigner {
 public:
  // Tests replace this to make the signer fail, answer too much or kill the process. The default
  // gives the predictable answer.
  std::function<Result<Bytes>(ByteView)> behaviour = [](ByteView directory) {
    return Result<Bytes>(answer(directory));
  };
  std::size_t reserved = test_reserved_size;
  // Copies of the code directories in the order they were handed over. The tests match this order
  // to that of the architectures in the file.
  std::vector<Bytes> directories;

  // Static and free of state, so a test can work out the expected CMS bytes from a code directory
  // alone: 32 bytes of digest and 1468 of filler make 1500.
  static Bytes answer(ByteView directory) {
    const auto digest = crypto::sha256(directory);
    Bytes bytes(digest.begin(), digest.end());
    bytes.resize(test_signature_size, 0x5a);
    return bytes;
  }

  [[nodiscard]] std::size_t reserved_size() const override { return reserved; }
  // The directory is copied before behaviour runs, because the argument is only a view and because
  // a call that then fails should be recorded too.
  [[nodiscard]] Result<Bytes> sign(ByteView code_directory) override {
    directories.emplace_back(code_directory.begin(), code_directory.end());
    return behaviour(code_directory);
  }
};

std::string hex(ByteView bytes) { return crypto::hex_encode(bytes); }

Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// An executable big enough to span several pieces of the signer's copying
// and many pages, its size not a multiple of a page.
std::filesystem::path build_large_executable(const std::filesystem::path& folder) {
  // The array is constant and not all zero, so its 1500001 bytes are stored in the file: 366 pages
  // of 4096 bytes and 865 bytes more.
  write_file(folder / "large.c",
             "const char table[1500001] = {1, 2, 3};\n"
             "int start(void) { return table[12345]; }\n");
  // Built without a standard library and with its own entry point, so no macOS SDK is needed to
  // link it. Mach-O puts an underscore before C names, which is why start is named _start here.
  run_tool("clang-19", {"-target", "x86_64-apple-macos11", "-nostdlib", "-fuse-ld=lld", "--ld-path=ld64.lld-19",
                        "-Wl,-e,_start", "-o", (folder / "large").string(), (folder / "large.c").string()});
  return folder / "large";
}

// A library has no entry point and is not a main binary, so it takes the signer's other path for
// entitlements and flags.
std::filesystem::path build_library(const std::filesystem::path& folder) {
  write_file(folder / "library.c", "int answer(void) { return 42; }\n");
  run_tool("clang-19", {"-target", "arm64-apple-macos11", "-nostdlib", "-fuse-ld=lld", "--ld-path=ld64.lld-19",
                        "-dynamiclib", "-Wl,-install_name,@rpath/library.dylib", "-o",
                        (folder / "library.dylib").string(), (folder / "library.c").string()});
  return folder / "library.dylib";
}

// An x86_64 executable that names the macOS 10.8 SDK (LC_VERSION_MIN_MACOSX).
std::filesystem::path build_old_sdk_executable(const std::filesystem::path& folder) {
  // The version is given twice to the linker, as the oldest system supported and as the SDK. The
  // second is the one that the warning test is about.
  write_file(folder / "old.c", "int start(void) { return 8; }\n");
  run_tool("clang-19",
           {"-target", "x86_64-apple-macos10.8", "-nostdlib", "-fuse-ld=lld", "--ld-path=ld64.lld-19", "-Wl,-e,_start",
            "-Wl,-platform_version,macos,10.8,10.8", "-o", (folder / "old").string(), (folder / "old.c").string()});
  return folder / "old";
}

// The same executable with its load commands declared to reach to 8 bytes
// before the first section, so that no LC_CODE_SIGNATURE fits.
std::filesystem::path build_crowded_executable(const std::filesystem::path& folder) {
  // Patches the header of a normal executable, since a linker would leave more room than this case
  // can use.
  const auto path = testing::build_executable(folder, "crowded", MachOArchitecture::X86_64, MachOSigning::Unsigned);
  std::string bytes = read_file(path);
  const std::string commands = run_tool("llvm-otool-19", {"-l", path.string()});
  // The file offset of the first section is taken from the tool's text: the first "offset " after
  // the section's name, with the number 7 characters further on.
  const auto at = commands.find("sectname __text");
  const auto offset_at = commands.find("offset ", at);
  const auto first_section = static_cast<std::uint32_t>(std::stoul(commands.substr(offset_at + 7)));
  // Load commands start after the 32-byte header, so this size makes them end 8 bytes before the
  // section, while an LC_CODE_SIGNATURE command takes 16. With a section at 4096 the size is 4056
  // and the commands end at 4088.
  const std::uint32_t commands_size = first_section - 32 - 8;
  // The size of the load commands is a little-endian field at byte 20 of the header. For example,
  // 4056 is written as d8 0f 00 00.
  for (std::size_t index = 0; index < 4; ++index) bytes[20 + index] = static_cast<char>(commands_size >> (8 * index));
  write_file(path, bytes);
  return path;
}

// The values are picked for the DER form. 127 is the largest integer that fits one byte there, 128
// needs a second, and -1 and 300 cover a negative and a longer number. The nested keys are out of
// alphabetical order, and get-task-allow is present but false, which must not be refused.
const std::string entitlements_text =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\"><dict>\n"
    "<key>com.apple.security.cs.allow-jit</key><true/>\n"
    "<key>com.apple.security.app-sandbox</key><false/>\n"
    "<key>com.example.numbers</key><array><integer>0</integer><integer>127</integer><integer>128</integer>"
    "<integer>-1</integer><integer>300</integer></array>\n"
    "<key>com.apple.application-identifier</key><string>TEAM123456.com.example.tool</string>\n"
    "<key>com.example.nested</key><dict><key>zeta</key><string>last</string><key>alpha</key><true/></dict>\n"
    "<key>com.apple.security.get-task-allow</key><false/>\n"
    // Long enough that its DER length takes two bytes.
    "<key>com.example.long</key><string>" +
    std::string(300, 'x') +
    "</string>\n"
    "</dict></plist>\n";

// The comparison is by exact text, so the nesting of the parentheses counts. Only the identifier
// and the team vary, and the team stands without quotes.
std::string expected_requirement(const std::string& identifier, const std::string& team_id) {
  return "((((identifier \"" + identifier +
         "\" and anchor apple generic) and certificate 1[field.1.2.840.113635.100.6.2.6]) and certificate "
         "leaf[field.1.2.840.113635.100.6.1.13]) and certificate leaf[subject.OU] = " +
         team_id + ")";
}

// Runs a separate Python reader, so a mistake in the signer's own idea of the format is not
// repeated in the check. It answers an array with one object per architecture.
Json oracle(const std::filesystem::path& file) {
  return Json::parse(run_tool(
      "/usr/bin/python3", {std::string(TOLLIMERRA_SOURCE_DIR) + "/tests/oracles/macho_signature.py", file.string()}));
}

// Used to compare a folder before and after a run, so that a temporary file left behind is
// noticed.
std::set<std::string> folder_entries(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// An unsigned x86_64 and a linker-signed arm64 executable in one universal
// file; `header_option` "-fat64" asks llvm-lipo for the 64-bit header.
std::filesystem::path build_two_architectures(const std::filesystem::path& folder, const std::string& name,
                                              const std::string& header_option) {
  const auto intel =
      testing::build_executable(folder, name + "-intel", MachOArchitecture::X86_64, MachOSigning::Unsigned);
  const auto apple = testing::build_executable(folder, name + "-apple", MachOArchitecture::Arm64, MachOSigning::AdHoc);
  // The tests expect x86_64 before arm64 and compare by position, so the order of the inputs
  // matters.
  std::vector<std::string> arguments{"-create", intel.string(), apple.string(), "-output", (folder / name).string()};
  // The option goes right after -create, ahead of the input files.
  if (!header_option.empty()) arguments.insert(arguments.begin() + 1, header_option);
  run_tool("llvm-lipo-19", arguments);
  return folder / name;
}

// The table below fills these fields by position, so their order cannot change without changing
// the rows.
struct SigningCase {
  std::string name;
  std::function<std::filesystem::path(const std::filesystem::path&)> build;
  std::vector<std::string> architectures;
  // What each architecture is: an executable gets the DER entitlements and
  // the main-binary flag.
  bool executable = true;
  bool with_entitlements = false;
  bool with_bundle_hashes = false;
  // The first four bytes of a universal file: the header form stays.
  std::string universal_magic;
};

// Runs the same checks over thin, universal and library images. What differs between them is
// derived from the fields of the case.
TEST(MachOSigner, SignsEachKindOfImageAsAnOutsideReaderChecksIt) {
  TempDirectory folder;
  const std::vector<SigningCase> cases{
      {"thin x86_64 without a signature, many pages, with entitlements and bundle hashes",
       build_large_executable,
       {"x86_64"},
       true,
       true,
       true},
      {"thin arm64 signed by the linker, replaced",
       [](const auto& at) {
         return testing::build_executable(at, "linked", MachOArchitecture::Arm64, MachOSigning::AdHoc);
       },
       {"arm64"}},
      {"universal of an unsigned x86_64 and a linker-signed arm64, with entitlements",
       [](const auto& at) { return build_two_architectures(at, "universal", ""); },
       {"x86_64", "arm64"},
       true,
       true,
       false,
       "cafebabe"},
      {"universal with the 64-bit header",
       [](const auto& at) { return build_two_architectures(at, "wide", "-fat64"); },
       {"x86_64", "arm64"},
       true,
       false,
       false,
       "cafebabf"},
      {"arm64 library with entitlements: no DER form, no main-binary flag", build_library, {"arm64"}, false, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The distance of the element from the start of the vector is its index, so each case gets a
    // folder of its own: 0, 1, 2 and so on.
    const auto case_folder = folder / std::to_string(&test - cases.data());
    std::filesystem::create_directories(case_folder);
    const auto path = test.build(case_folder);
    // Signing puts a replacement file in place of the original, so the permissions, including the
    // right to execute, have to be carried over.
    const auto mode_before = std::filesystem::status(path).permissions();
    MachOSigningRequest request{.identifier = "com.example.tool", .team_id = team};
    if (test.with_entitlements) request.entitlements_xml = bytes_of(entitlements_text);
    // The two hashes are made-up patterns that differ from each other, so putting one in the
    // other's slot would be noticed.
    const Bytes info_hash(32, 0x11);
    const Bytes resources_hash(32, 0x33);
    if (test.with_bundle_hashes) {
      request.info_plist_hash = info_hash;
      request.code_resources_hash = resources_hash;
    }
    RecordingSigner signer;
    auto outcome = sign_macho_file(path, request, signer);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_TRUE(outcome->warnings.empty());
    EXPECT_EQ(std::filesystem::status(path).permissions(), mode_before);

    const Json slices = oracle(path);
    ASSERT_EQ(slices.size(), test.architectures.size());
    // The signer must be asked exactly once for each architecture, or the lookups by index below
    // would pair the wrong directories.
    ASSERT_EQ(signer.directories.size(), test.architectures.size());
    for (std::size_t index = 0; index < slices.size(); ++index) {
      const Json& slice = slices[index];
      SCOPED_TRACE(test.architectures[index]);
      EXPECT_EQ(slice["architecture"], test.architectures[index]);
      EXPECT_EQ(slice["version"], 0x20500);
      // Compared as a whole, so no flag of the linker's earlier signature may survive.
      EXPECT_EQ(slice["flags"], 0x10000);
      EXPECT_EQ(slice["identifier"], "com.example.tool");
      EXPECT_EQ(slice["team"], team);
      // The executable segment recorded in the code directory must have the offset and size of the
      // image's own text segment. The third value is the main-binary flag.
      EXPECT_EQ(slice["exec_segment"][0], slice["text_segment"][0]);
      EXPECT_EQ(slice["exec_segment"][1], slice["text_segment"][1]);
      EXPECT_EQ(slice["exec_segment"][2], test.executable ? 1 : 0);
      EXPECT_EQ(slice["runtime"], slice["sdk"]);
      // Mach-O packs a version as 16 bits of major and 8 bits each of minor and patch, so
      // 0x000b0000 is 11.0.0.
      EXPECT_EQ(slice["runtime"], 0x000b0000);
      EXPECT_EQ(slice["pre_encrypt"], 0);
      EXPECT_EQ(slice["requirement"], expected_requirement("com.example.tool", team));
      // The code directory the signer was handed is the one written, and
      // the CMS slot holds what the signer answered for it.
      EXPECT_EQ(slice["code_directory"], hex(signer.directories[index]));
      // Works out the signer's answer again from the recorded directory. If two architectures had
      // their signatures exchanged, the digests at the start would not match.
      EXPECT_EQ(slice["cms"], hex(RecordingSigner::answer(signer.directories[index])));
      // The list always has the code directory 0, the requirements 2 and, last, the CMS signature
      // 0x10000. Entitlements add 5 for the XML and, in an executable only, 7 for the DER form.
      std::vector<std::uint32_t> blob_types{0, 2, 0x10000};
      if (test.with_entitlements) blob_types = {0, 2, 5, 0x10000};
      if (test.with_entitlements && test.executable) blob_types = {0, 2, 5, 7, 0x10000};
      EXPECT_EQ(slice["blob_types"].get<std::vector<std::uint32_t>>(), blob_types);
      // The number of special slots is that of the highest one filled, with any empty ones below
      // it counted. The first case has entitlements and is executable, so it gives 7. The library
      // gives 5, and an image with neither entitlements nor bundle hashes gives 2 for its
      // requirements.
      const int highest_slot = test.with_entitlements ? (test.executable ? 7 : 5) : (test.with_bundle_hashes ? 3 : 2);
      EXPECT_EQ(slice["special_slots"], highest_slot);
      // Slot 1 is for the Info.plist and slot 3 for the resources of the bundle.
      if (test.with_bundle_hashes) {
        EXPECT_EQ(slice["special_hashes"]["1"], hex(info_hash));
        EXPECT_EQ(slice["special_hashes"]["3"], hex(resources_hash));
      }
      if (test.with_entitlements) {
        // The XML must be embedded byte for byte, not written out anew from its parsed values.
        EXPECT_EQ(slice["entitlements_xml"], entitlements_text);
        if (test.executable) {
          // Decoded back from DER, the values must equal those of the property list, with the sign
          // and order of the integers kept.
          EXPECT_EQ(slice["der_entitlements"]["com.example.numbers"], Json::parse("[0, 127, 128, -1, 300]"));
          EXPECT_EQ(slice["der_entitlements"]["com.example.nested"]["alpha"], true);
          EXPECT_EQ(slice["der_entitlements"]["com.example.long"], std::string(300, 'x'));
        }
      }
      // llvm's own reader finds the same command in this architecture.
      const std::string load_commands = run_tool(
          "llvm-objdump-19", {"--macho", "--private-headers", "--arch=" + test.architectures[index], path.string()});
      EXPECT_NE(load_commands.find("dataoff " + std::to_string(slice["dataoff"].get<std::uint64_t>())),
                std::string::npos);
      EXPECT_NE(load_commands.find("datasize " + std::to_string(slice["datasize"].get<std::uint64_t>())),
                std::string::npos);
    }
    // The stapler's reader names the records by the same code directories.
    auto file = RandomAccessFile::open(path);
    ASSERT_TRUE(file);
    auto record_names = stapling::macho_record_names(stapling::FileSource(**file));
    ASSERT_TRUE(record_names) << record_names.error();
    ASSERT_EQ(record_names->size(), slices.size());
    for (std::size_t index = 0; index < slices.size(); ++index) {
      // The cdhash here is computed by the Python reader, so two separate readers have to agree on
      // it, in the same order of architectures.
      EXPECT_EQ((*record_names)[index], "2/2/" + slices[index]["cdhash"].get<std::string>());
    }
    if (!test.universal_magic.empty()) {
      // A universal file starts with cafebabe when its header holds 32-bit offsets and with
      // cafebabf when it holds 64-bit ones. Signing must not turn one into the other.
      EXPECT_EQ(hex(bytes_of(read_file(path).substr(0, 4))), test.universal_magic);
      const std::string info = run_tool("llvm-lipo-19", {"-info", path.string()});
      EXPECT_NE(info.find("x86_64 arm64"), std::string::npos) << info;
      run_tool("llvm-lipo-19", {path.string(), "-verify_arch", "x86_64", "arm64"});
      // Each architecture sits at its alignment (2^14 from llvm-lipo).
      const std::string header = run_tool("llvm-otool-19", {"-f", path.string()});
      EXPECT_NE(header.find("align 2^14"), std::string::npos) << header;
    }
  }
}

// Signs one file twice. The second request carries no entitlements, so those found afterwards can
// only come from the first signature, while the identifier, the team and the requirement must
// follow the second request.
TEST(MachOSigner, SigningAgainKeepsTheEntitlementsAndTakesTheNewIdentity) {
  TempDirectory folder;
  const auto path = testing::build_executable(folder.path(), "again", MachOArchitecture::Arm64, MachOSigning::AdHoc);
  RecordingSigner signer;
  MachOSigningRequest first{.identifier = "com.example.first", .team_id = "FIRSTTEAM1"};
  first.entitlements_xml = bytes_of(entitlements_text);
  ASSERT_TRUE(sign_macho_file(path, first, signer));
  // The second identifier is one character longer than the first, and the file is still expected
  // to keep this size.
  const auto size_after_first = std::filesystem::file_size(path);
  const MachOSigningRequest second{.identifier = "com.example.second", .team_id = team};
  ASSERT_TRUE(sign_macho_file(path, second, signer));

  const Json slice = oracle(path)[0];
  EXPECT_EQ(slice["identifier"], "com.example.second");
  EXPECT_EQ(slice["team"], team);
  EXPECT_EQ(slice["requirement"], expected_requirement("com.example.second", team));
  EXPECT_EQ(slice["entitlements_xml"], entitlements_text);
  // Both forms of the entitlements have to survive, the DER one under 7 as well as the XML under
  // 5.
  EXPECT_EQ(slice["blob_types"].get<std::vector<std::uint32_t>>(), (std::vector<std::uint32_t>{0, 2, 5, 7, 0x10000}));
  // The new signature took the old one's place rather than following it.
  EXPECT_EQ(std::filesystem::file_size(path), size_after_first);
}

// An old SDK is worth a warning but does not stop the signing: the call succeeds and the file is
// signed.
TEST(MachOSigner, WarnsOfAnSdkOlderThanTheNotaryServiceTakes) {
  TempDirectory folder;
  const auto path = build_old_sdk_executable(folder.path());
  RecordingSigner signer;
  auto outcome = sign_macho_file(path, {.identifier = "old", .team_id = team}, signer);
  ASSERT_TRUE(outcome) << outcome.error();
  ASSERT_EQ(outcome->warnings.size(), 1U);
  // The warning has to name the architecture, the SDK and the service concerned, so the checks
  // look for these parts and leave the wording free.
  EXPECT_NE(outcome->warnings[0].find("x86_64"), std::string::npos) << outcome->warnings[0];
  EXPECT_NE(outcome->warnings[0].find("10.8 SDK"), std::string::npos) << outcome->warnings[0];
  EXPECT_NE(outcome->warnings[0].find("notary"), std::string::npos) << outcome->warnings[0];
  const Json slice = oracle(path)[0];
  // The packed form of 10.8.0: 0x000a is 10, then 08, then 00. The runtime version follows the SDK
  // and is not raised to a newer one.
  EXPECT_EQ(slice["runtime"], 0x000a0800);
  EXPECT_EQ(slice["sdk"], 0x000a0800);
}

// Signs with the openssl command line over the chain the test support
// makes, so that the written signature can be verified by openssl too.
class OpensslSigner final : public CodeDirectorySigner {
 public:
  explicit OpensslSigner(std::filesystem::path chain) : chain_(std::move(chain)) {}
  // The size has to be promised before the signature exists, so this is an upper bound with room
  // for the certificates that are embedded along with it.
  [[nodiscard]] std::size_t reserved_size() const override { return 12000; }
  // Every call overwrites the same two files, which works because the result is read back before
  // the call returns.
  [[nodiscard]] Result<Bytes> sign(ByteView code_directory) override {
    const auto input = chain_ / "directory.bin";
    const auto output = chain_ / "directory.cms";
    write_file(input, std::string(code_directory.begin(), code_directory.end()));
    // The -binary option keeps openssl from converting line ends, which would change the bytes
    // being signed. The content itself is left out of the signature, and the intermediate
    // certificate is included so that a verifier needs only the root.
    run_tool("openssl",
             {"cms", "-sign", "-binary", "-md", "sha256", "-outform", "DER", "-in", input.string(), "-signer",
              (chain_ / "application.pem").string(), "-inkey", (chain_ / "application.key").string(), "-certfile",
              (chain_ / "developer-id-ca.pem").string(), "-out", output.string()});
    return bytes_of(read_file(output));
  }

 private:
  std::filesystem::path chain_;
};

// Takes two digits at a time, so "0aff" gives 0x0a and 0xff. A single digit left at the end is
// ignored.
Bytes from_hex(const std::string& text) {
  Bytes bytes;
  for (std::size_t at = 0; at + 1 < text.size(); at += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(at, 2), nullptr, 16)));
  }
  return bytes;
}

// Proves that the embedded signatures hold as cryptography and not just as copied bytes: each is
// verified by openssl against the directory found beside it in the file.
TEST(MachOSigner, EachArchitecturesCmsSignatureVerifiesOverItsWrittenCodeDirectory) {
  TempDirectory folder;
  const auto chain = folder / "chain";
  run_tool("bash", {std::string(TOLLIMERRA_SOURCE_DIR) + "/tests/support/make_signing_chain.sh", chain.string()});
  // Both inputs already carry an ad-hoc signature, so this also covers replacing one in each
  // architecture of a universal file.
  const auto path = testing::build_universal(
      folder.path(), "universal",
      {testing::build_executable(folder.path(), "intel", MachOArchitecture::X86_64, MachOSigning::AdHoc),
       testing::build_executable(folder.path(), "apple", MachOArchitecture::Arm64, MachOSigning::AdHoc)});
  OpensslSigner signer(chain);
  auto outcome = sign_macho_file(path, {.identifier = "com.example.tool", .team_id = team}, signer);
  ASSERT_TRUE(outcome) << outcome.error();
  const Json slices = oracle(path);
  ASSERT_EQ(slices.size(), 2U);
  std::set<std::string> directories;
  for (const Json& slice : slices) {
    SCOPED_TRACE(slice["architecture"].get<std::string>());
    // Taken from the signed file and not from what the signer was given, so a change made between
    // signing and writing would fail the verification.
    const Bytes directory = from_hex(slice["code_directory"].get<std::string>());
    write_file(folder / "written.bin", std::string(directory.begin(), directory.end()));
    const Bytes cms = from_hex(slice["cms"].get<std::string>());
    write_file(folder / "written.cms", std::string(cms.begin(), cms.end()));
    // The signature is detached, so the signed bytes are passed with -content. Only the root is
    // given as trusted, and the intermediate must come from the signature. The last options lift
    // openssl's own rules on certificate purpose and on critical extensions it does not know.
    run_tool("openssl", {"cms", "-verify", "-binary", "-inform", "DER", "-in", folder.file("written.cms"), "-content",
                         folder.file("written.bin"), "-CAfile", (chain / "root.pem").string(), "-purpose", "any",
                         "-ignore_critical", "-out", folder.file("verified.bin")});
    directories.insert(slice["cdhash"].get<std::string>());
  }
  // Two architectures, two different code directories.
  EXPECT_EQ(directories.size(), 2U);
}

// One way for signing to fail, with the kind of error and a piece of the message that are
// expected.
struct RefusalCase {
  std::string name;
  std::function<std::filesystem::path(const std::filesystem::path&)> build;
  std::optional<std::string> entitlements;
  std::function<Result<Bytes>(ByteView)> signer_behaviour;
  ErrorKind kind;
  std::string text_part;
};

// Whatever the reason and however late it arises, a refusal must leave the same bytes under the
// same name and nothing new beside them.
TEST(MachOSigner, RefusesAndLeavesTheFileAsItWas) {
  const auto arm64 = [](const std::filesystem::path& at) {
    return testing::build_executable(at, "tool", MachOArchitecture::Arm64, MachOSigning::AdHoc);
  };
  const auto universal = [](const std::filesystem::path& at) {
    return testing::build_universal(
        at, "universal",
        {testing::build_executable(at, "intel", MachOArchitecture::X86_64, MachOSigning::Unsigned),
         testing::build_executable(at, "apple", MachOArchitecture::Arm64, MachOSigning::AdHoc)});
  };
  // The same key with the value false is accepted in the signing tests above; only true is
  // refused.
  const std::string debuggable =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>com.apple.security.get-task-allow</key><true/></dict></plist>\n";
  const auto answer = [](ByteView directory) { return Result<Bytes>(RecordingSigner::answer(directory)); };
  // The first three rows fail over the input, the last two over the signer's answer. The oversized
  // answer has 6001 bytes where 6000 were reserved.
  const std::vector<RefusalCase> cases{
      {"get-task-allow", arm64, debuggable, answer, ErrorKind::Refused, "get-task-allow"},
      {"entitlements that are not a property list", arm64, std::string("not a plist"), answer, ErrorKind::Malformed,
       "entitlements"},
      {"no room for the load command", build_crowded_executable, std::nullopt, answer, ErrorKind::Malformed,
       "no room for the LC_CODE_SIGNATURE"},
      {"the signer fails on the second architecture", universal, std::nullopt,
       [calls = std::make_shared<int>(0)](ByteView directory) -> Result<Bytes> {
         // The first architecture is signed and the second fails, so work is already done when the
         // error arrives. The counter is held through a shared pointer because the function is
         // copied on its way to the signer, and the copies must count together.
         if (++*calls == 2) return failure(ErrorKind::Unavailable, "the keychain is locked");
         return RecordingSigner::answer(directory);
       },
       ErrorKind::Unavailable, "the keychain is locked"},
      {"the signer answers more than it reserved", arm64, std::nullopt,
       [](ByteView) { return Result<Bytes>(Bytes(test_reserved_size + 1, 1)); }, ErrorKind::Failed,
       "larger than the space reserved"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    TempDirectory folder;
    const auto path = test.build(folder.path());
    const std::string before = read_file(path);
    // Taken after the build, so that sources and intermediate files do not count as leftovers of
    // the signing.
    const auto entries_before = folder_entries(folder.path());
    RecordingSigner signer;
    signer.behaviour = test.signer_behaviour;
    MachOSigningRequest request{.identifier = "com.example.tool", .team_id = team};
    if (test.entitlements) request.entitlements_xml = bytes_of(*test.entitlements);
    auto outcome = sign_macho_file(path, request, signer);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, test.kind);
    EXPECT_NE(outcome.error().text.find(test.text_part), std::string::npos) << outcome.error().text;
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(folder_entries(folder.path()), entries_before);
  }
}

// The signing runs in a forked child, which can be killed without ending the test program.
TEST(MachOSigner, AProcessKilledWhileSigningLeavesTheOriginal) {
  TempDirectory folder;
  const auto path = build_large_executable(folder.path());
  const std::string before = read_file(path);
  const auto entries_before = folder_entries(folder.path());
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // By the time the signer is asked, every page has been written to the
    // replacement; the kill comes before its rename.
    RecordingSigner signer;
    signer.behaviour = [](ByteView) -> Result<Bytes> {
      // SIGKILL cannot be caught, so nothing in the child gets the chance to clean up. The folder
      // must be in order without any help from it.
      std::raise(SIGKILL);
      return Bytes{};
    };
    (void)sign_macho_file(path, {.identifier = "killed", .team_id = team}, signer);
    // Reached only if the child was not killed, for instance because signing failed before the
    // signer was asked. The normal exit then fails the WIFSIGNALED check below.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(read_file(path), before);
  // No entry for the unfinished replacement may be visible in the folder, even though its pages
  // had been written.
  EXPECT_EQ(folder_entries(folder.path()), entries_before);
}

}  // namespace
}  // namespace tollimerra::signing
