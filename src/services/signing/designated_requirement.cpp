#include "services/signing/designated_requirement.hpp"

#include <charconv>
#include <vector>

#include "services/stapling/byte_source.hpp"

namespace tollimerra::signing {
namespace {

using stapling::append_big_endian_32;

// The operations of the requirement language's binary form.
enum class Operation : std::uint32_t {
  Identifier = 2,
  And = 6,
  CertificateField = 11,
  CertificateGeneric = 14,
  AppleGenericAnchor = 15,
};
enum class Match : std::uint32_t { Exists = 0, Equal = 1 };
// Which certificate of the chain: the leaf, or the one that issued it.
constexpr std::uint32_t leaf_certificate = 0;
constexpr std::uint32_t first_intermediate = 1;
// A requirement in the prefix expression form.
constexpr std::uint32_t expression_form = 1;
constexpr std::uint32_t designated_requirement_type = 3;

constexpr std::string_view developer_id_intermediate_marker = "1.2.840.113635.100.6.2.6";
constexpr std::string_view developer_id_application_marker = "1.2.840.113635.100.6.1.13";

void operation(Bytes& program, Operation value) { append_big_endian_32(program, static_cast<std::uint32_t>(value)); }

// Data in the program is its length, its bytes and zeros up to a multiple
// of four, so that every operation starts aligned.
void data(Bytes& program, std::span<const std::uint8_t> bytes) {
  append_big_endian_32(program, static_cast<std::uint32_t>(bytes.size()));
  program.insert(program.end(), bytes.begin(), bytes.end());
  while (program.size() % 4 != 0) program.push_back(0);
}

void text(Bytes& program, std::string_view value) { data(program, stapling::view_of(std::string(value))); }

void certificate_marker_exists(Bytes& program, std::uint32_t certificate, std::string_view marker) {
  operation(program, Operation::CertificateGeneric);
  append_big_endian_32(program, certificate);
  data(program, object_identifier_content(marker));
  append_big_endian_32(program, static_cast<std::uint32_t>(Match::Exists));
}

void blob_header(Bytes& blob, std::uint32_t magic) {
  append_big_endian_32(blob, magic);
  append_big_endian_32(blob, 0);  // the length, once known
}

void finish_blob(Bytes& blob) { stapling::store_big_endian_32(blob, 4, static_cast<std::uint32_t>(blob.size())); }

}  // namespace

Bytes object_identifier_content(std::string_view dotted) {
  std::vector<std::uint64_t> arcs;
  while (!dotted.empty()) {
    const auto dot = dotted.find('.');
    const std::string_view part = dotted.substr(0, dot);
    std::uint64_t arc = 0;
    std::from_chars(part.data(), part.data() + part.size(), arc);
    arcs.push_back(arc);
    dotted = dot == std::string_view::npos ? std::string_view() : dotted.substr(dot + 1);
  }
  Bytes content;
  if (arcs.size() < 2) return content;
  std::vector<std::uint64_t> values{arcs[0] * 40 + arcs[1]};
  values.insert(values.end(), arcs.begin() + 2, arcs.end());
  for (const std::uint64_t value : values) {
    // Base 128, most significant group first, every group but the last
    // marked by its high bit.
    Bytes groups{static_cast<std::uint8_t>(value & 0x7fU)};
    for (std::uint64_t rest = value >> 7U; rest != 0; rest >>= 7U) {
      groups.insert(groups.begin(), static_cast<std::uint8_t>(0x80U | (rest & 0x7fU)));
    }
    content.insert(content.end(), groups.begin(), groups.end());
  }
  return content;
}

Bytes developer_id_requirements(std::string_view identifier, std::string_view team_id) {
  Bytes requirement;
  blob_header(requirement, requirement_magic);
  append_big_endian_32(requirement, expression_form);
  // Four "and"s joining five terms, each joining what comes before it with
  // the next term, as the requirement compiler nests them.
  for (int joint = 0; joint < 4; ++joint) operation(requirement, Operation::And);
  operation(requirement, Operation::Identifier);
  text(requirement, identifier);
  operation(requirement, Operation::AppleGenericAnchor);
  certificate_marker_exists(requirement, first_intermediate, developer_id_intermediate_marker);
  certificate_marker_exists(requirement, leaf_certificate, developer_id_application_marker);
  operation(requirement, Operation::CertificateField);
  append_big_endian_32(requirement, leaf_certificate);
  text(requirement, "subject.OU");
  append_big_endian_32(requirement, static_cast<std::uint32_t>(Match::Equal));
  text(requirement, team_id);
  finish_blob(requirement);

  Bytes set;
  blob_header(set, requirement_set_magic);
  append_big_endian_32(set, 1);  // one requirement
  append_big_endian_32(set, designated_requirement_type);
  append_big_endian_32(set, 20);  // it follows this index
  set.insert(set.end(), requirement.begin(), requirement.end());
  finish_blob(set);
  return set;
}

}  // namespace tollimerra::signing
