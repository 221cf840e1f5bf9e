# Writes a C++ source that holds every .cer file of CERTIFICATE_DIR as a
# byte array, listed by file name, for apple_authorities(). Run in script
# mode:
#   cmake -DCERTIFICATE_DIR=... -DOUTPUT=... -P EmbedCertificates.cmake
include("${CMAKE_CURRENT_LIST_DIR}/EmbedBytes.cmake")

if(NOT CERTIFICATE_DIR OR NOT OUTPUT)
  message(FATAL_ERROR "EmbedCertificates.cmake needs CERTIFICATE_DIR and OUTPUT")
endif()

file(GLOB files LIST_DIRECTORIES false RELATIVE "${CERTIFICATE_DIR}" "${CERTIFICATE_DIR}/*.cer")
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "${CERTIFICATE_DIR} holds no .cer files")
endif()

set(arrays "")
set(entries "")
set(index 0)
foreach(file IN LISTS files)
  file_as_initialisers("${CERTIFICATE_DIR}/${file}" 24 bytes size)
  string(APPEND arrays "constexpr std::uint8_t certificate_${index}[] = {\n${bytes}};\n")
  string(APPEND entries "    {\"${file}\", {certificate_${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(content "// Generated at build time from resources/apple-ca; do not edit.
#include <cstdint>
#include <span>

#include \"services/signing/apple_authorities.hpp\"

namespace tollimerra::signing {
namespace {

${arrays}
constexpr EmbeddedCertificate certificates[] = {
${entries}};

}  // namespace

std::span<const EmbeddedCertificate> apple_authorities() { return certificates; }

}  // namespace tollimerra::signing
")

write_if_changed("${OUTPUT}" "${content}")
