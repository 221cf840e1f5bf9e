# Writes a C++ source that holds every file below ASSET_DIR as a byte array,
# listed by its path from the folder's root ("/index.html",
# "/assets/index-1a2b.js"). Run in script mode:
#   cmake -DASSET_DIR=... -DOUTPUT=... -P EmbedAssets.cmake
include("${CMAKE_CURRENT_LIST_DIR}/EmbedBytes.cmake")

if(NOT ASSET_DIR OR NOT OUTPUT)
  message(FATAL_ERROR "EmbedAssets.cmake needs ASSET_DIR and OUTPUT")
endif()
if(NOT EXISTS "${ASSET_DIR}/index.html")
  message(FATAL_ERROR "${ASSET_DIR}/index.html is missing: the UI build did not produce a document")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${ASSET_DIR}" "${ASSET_DIR}/*")
list(SORT files)

set(arrays "")
set(entries "")
set(index 0)
foreach(file IN LISTS files)
  # One trailing zero keeps the array valid for an empty file; the recorded
  # size leaves it out.
  file_as_initialisers("${ASSET_DIR}/${file}" 32 bytes size)
  string(APPEND arrays "alignas(16) constexpr unsigned char asset_${index}[] = {\n${bytes}0x00};\n")
  string(APPEND entries "    {\"/${file}\", {asset_${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(content "// Generated at build time from the UI bundle; do not edit.
#include <cstddef>
#include <span>

#include \"shell/asset_catalog.hpp\"

namespace tollimerra {
namespace {

${arrays}
constexpr EmbeddedAsset assets[] = {
${entries}};

}  // namespace

std::span<const EmbeddedAsset> embedded_ui_assets() { return assets; }

}  // namespace tollimerra
")

write_if_changed("${OUTPUT}" "${content}")
