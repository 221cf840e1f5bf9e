#include "services/signing/macho_signer.hpp"

#include "platform/random_access_file.hpp"
#include "platform/replacement_file.hpp"
#include "services/signing/slice_signer.hpp"
#include "services/signing/universal_header.hpp"

namespace tollimerra::signing {
namespace {

Result<std::vector<SlicePlan>> plan_slices(const RandomAccessFile& file, const std::optional<UniversalHeader>& header,
                                           const MachOSigningRequest& request, std::size_t reserved_size) {
  std::vector<UniversalEntry> places;
  if (header) {
    places = header->entries;
  } else {
    places.push_back({.offset = 0, .size = file.size()});
  }
  std::vector<SlicePlan> plans;
  plans.reserve(places.size());
  for (const UniversalEntry& place : places) {
    SliceLayout layout = TRY(read_slice_layout(file, place.offset, place.size));
    plans.push_back(TRY(plan_slice(file, std::move(layout), request, reserved_size)));
  }
  return plans;
}

}  // namespace

Result<MachOSigningOutcome> sign_macho_file(const std::filesystem::path& path, const MachOSigningRequest& request,
                                            CodeDirectorySigner& signer) {
  if (request.identifier.empty()) return failure(ErrorKind::Usage, "a signature needs an identifier");
  const auto file = TRY(RandomAccessFile::open(path));
  auto header = TRY(read_universal_header(*file));
  const std::vector<SlicePlan> plans = TRY(plan_slices(*file, header, request, signer.reserved_size()));

  const auto output = TRY(ReplacementFile::create(path));
  std::uint64_t written = 0;
  if (header) {
    std::vector<std::uint64_t> sizes;
    sizes.reserve(plans.size());
    for (const SlicePlan& plan : plans) sizes.push_back(plan.signed_size());
    TRY(place_images(*header, sizes));
    const Bytes header_bytes = universal_header_bytes(*header);
    TRY(output->append(header_bytes));
    written = header_bytes.size();
  }
  MachOSigningOutcome outcome;
  for (std::size_t index = 0; index < plans.size(); ++index) {
    if (header) {
      const Bytes gap(header->entries[index].offset - written, 0);
      TRY(output->append(gap));
      written += gap.size();
    }
    TRY(write_signed_slice(*file, plans[index], request, signer, *output));
    written += plans[index].signed_size();
    outcome.warnings.insert(outcome.warnings.end(), plans[index].warnings.begin(), plans[index].warnings.end());
  }
  TRY(output->commit(file->mode()));
  return outcome;
}

}  // namespace tollimerra::signing
