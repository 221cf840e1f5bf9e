/*
 * Compares the hashes stored in one code directory with digests computed afresh from the image,
 * the signature's blobs and the bundle's files. Pages are read and hashed one at a time, and then
 * each special slot is matched with its content. Problems gather in one shared list, so a fault in
 * the pages does not stop the slot checks. The fields must come from read_code_directory on the
 * same blob, because the slot lookups here do no bounds checks of their own.
 */
#include "services/signing/verification/code_directory_check.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace tollimerra::signing::verification {
namespace {

using stapling::ByteView;

struct SlotSource {
  SpecialSlot slot;
  std::string_view name;
};

// The special slots whose content is a blob of the signature itself.
constexpr std::array blob_slots{
    SlotSource{SpecialSlot::Requirements, "requirements blob"},
    SlotSource{SpecialSlot::Entitlements, "entitlements blob"},
    SlotSource{SpecialSlot::DerEntitlements, "DER entitlements blob"},
};

// A stored hash of only zero bytes marks a special slot that names no content.
bool all_zero(ByteView bytes) {
  return std::ranges::all_of(bytes, [](std::uint8_t byte) { return byte == 0; });
}

bool same_bytes(ByteView left, ByteView right) { return std::ranges::equal(left, right); }

void check_pages(ByteView directory, const CodeDirectoryFields& fields, const CodeDirectorySubject& subject,
                 std::vector<std::string>& problems) {
  // The code limit is where the signature begins: bytes between the two
  // would be covered by nothing, and a limit inside the signature would make
  // the signature hash itself.
  if (fields.code_limit != subject.signature_offset) {
    // The page checks stop here, since page boundaries worked out from a wrong limit would only
    // add misleading mismatches. The caller still goes on to the special slots.
    problems.push_back("the code directory's code limit " + std::to_string(fields.code_limit) +
                       " is not where the signature begins (" + std::to_string(subject.signature_offset) + ")");
    return;
  }
  // A page size of zero makes the whole code one page. If the code limit is zero too, page_size
  // stays zero, and the next line must avoid dividing by it.
  const std::uint64_t page_size = fields.page_size == 0 ? fields.code_limit : fields.page_size;
  // Rounds up so that a partial last page counts. A limit of 10000 with pages of 4096 gives (10000
  // + 4095) / 4096 = 3 slots.
  const std::uint64_t expected_slots = page_size == 0 ? 0 : (fields.code_limit + page_size - 1) / page_size;
  // The loop below relies on this equality: with more slots than pages, `start` could pass the
  // code limit and the subtraction there would wrap.
  if (fields.code_slot_count != expected_slots) {
    problems.push_back("the code directory has " + std::to_string(fields.code_slot_count) + " code slots for " +
                       std::to_string(expected_slots) + " pages");
    return;
  }
  std::optional<std::uint32_t> first_mismatch;
  std::uint32_t mismatches = 0;
  for (std::uint32_t index = 0; index < fields.code_slot_count; ++index) {
    const std::uint64_t start = std::uint64_t{index} * page_size;
    // The last page may be short: with a limit of 10000 and pages of 4096, page 2 starts at 8192
    // and has 1808 bytes. Only those are hashed, without padding.
    const std::uint64_t length = std::min(page_size, fields.code_limit - start);
    auto page = subject.image.read(start, length);
    if (!page) {
      problems.push_back("code page " + std::to_string(index) + " cannot be read: " + page.error().text);
      return;
    }
    if (!same_bytes(slot_digest(fields, *page), code_slot_hash(directory, fields, index))) {
      // Only the first bad page is named and the rest are counted, so a badly altered image gives
      // one sentence instead of one for each page.
      if (!first_mismatch) first_mismatch = index;
      ++mismatches;
    }
  }
  if (first_mismatch) {
    std::string problem = "code page " + std::to_string(*first_mismatch) + " does not match its hash";
    if (mismatches > 1) problem += " (nor do " + std::to_string(mismatches - 1) + " more pages)";
    problems.push_back(std::move(problem));
  }
}

// Compares one special slot with the content it names. Content that is
// present must be hashed; a slot that holds a hash names content that must
// be present.
void check_special_slot(ByteView directory, const CodeDirectoryFields& fields, std::uint32_t slot,
                        std::string_view name, const std::optional<ByteView>& content,
                        std::vector<std::string>& problems) {
  // Special slots count from 1, so a slot equal to the count is still stored. This must be settled
  // before the lookup, which would otherwise land in bytes that are not hash slots.
  const bool covered = slot <= fields.special_slot_count;
  if (!covered) {
    if (content) problems.push_back("the " + std::string(name) + " is not covered by the code directory");
    return;
  }
  const ByteView stored = special_slot_hash(directory, fields, slot);
  if (!content) {
    if (!all_zero(stored))
      problems.push_back("the " + std::string(name) + " that the code directory hashes is missing");
    return;
  }
  // Present content is compared even when the stored hash is all zero, so content whose slot was
  // left empty is reported as a mismatch.
  if (!same_bytes(slot_digest(fields, *content), stored)) {
    problems.push_back("the " + std::string(name) + " does not match its hash in the code directory");
  }
}

// Gives the first blob of the slot's type, or nothing when there is none. The view does not own
// its bytes, so `blobs` must outlive it.
std::optional<ByteView> blob_in(const std::vector<stapling::SignatureBlob>& blobs, SpecialSlot slot) {
  const auto found = std::ranges::find(blobs, static_cast<std::uint32_t>(slot), &stapling::SignatureBlob::type);
  if (found == blobs.end()) return std::nullopt;
  return ByteView(found->bytes);
}

// Takes the file by reference and returns a view into it, so the caller must pass an optional that
// outlives the check, not a temporary.
std::optional<ByteView> bundle_file(const std::optional<stapling::Bytes>& file) {
  if (!file) return std::nullopt;
  return ByteView(*file);
}

}  // namespace

std::vector<std::string> check_code_directory(ByteView directory, const CodeDirectoryFields& fields,
                                              const CodeDirectorySubject& subject) {
  std::vector<std::string> problems;
  // This comes before the other checks because they assume pages that follow one another from the
  // start of the image. The answer then holds this one problem alone.
  if (fields.has_scatter) {
    problems.push_back("the code directory uses scatter vectors, which this verifier does not read");
    return problems;
  }
  check_pages(directory, fields, subject, problems);
  for (const auto& source : blob_slots) {
    check_special_slot(directory, fields, static_cast<std::uint32_t>(source.slot), source.name,
                       blob_in(subject.blobs, source.slot), problems);
  }
  // The Info.plist and resource seal are files of a bundle, not blobs of the
  // signature: only the bundle's verifier has them to compare.
  if (subject.bundle.info_plist) {
    check_special_slot(directory, fields, static_cast<std::uint32_t>(SpecialSlot::InfoPlist), "Info.plist",
                       bundle_file(subject.bundle.info_plist), problems);
  }
  if (subject.bundle.code_resources) {
    check_special_slot(directory, fields, static_cast<std::uint32_t>(SpecialSlot::CodeResources), "CodeResources file",
                       bundle_file(subject.bundle.code_resources), problems);
  }
  return problems;
}

}  // namespace tollimerra::signing::verification
