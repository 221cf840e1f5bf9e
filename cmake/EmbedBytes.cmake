# Helpers of the scripts that turn files into C++ byte arrays at build time
# (EmbedAssets.cmake, EmbedCertificates.cmake).

# Sets OUT_BYTES to the bytes of FILE as C++ initialisers ("0x1f,0x8b,"),
# PER_LINE of them to a line, and OUT_SIZE to the file's length.
function(file_as_initialisers file per_line out_bytes out_size)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){${per_line}})" "\\1\n" bytes "${bytes}")
  set(${out_bytes} "${bytes}" PARENT_SCOPE)
  set(${out_size} "${size}" PARENT_SCOPE)
endfunction()

# Writes CONTENT to OUTPUT unless it holds exactly that already: rewriting
# an unchanged file would recompile it for nothing.
function(write_if_changed output content)
  if(EXISTS "${output}")
    file(READ "${output}" previous)
    if(previous STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${output}" "${content}")
endfunction()
