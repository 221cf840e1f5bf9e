# Apple's public certification authorities (resources/apple-ca/*.cer),
# turned into a C++ source of byte arrays so that the signer carries them.
set(apple_authority_dir ${PROJECT_SOURCE_DIR}/resources/apple-ca)
set(embedded_apple_authorities_source ${CMAKE_BINARY_DIR}/generated/apple_authorities_data.cpp)
file(GLOB apple_authority_files CONFIGURE_DEPENDS ${apple_authority_dir}/*.cer)

add_custom_command(
  OUTPUT ${embedded_apple_authorities_source}
  COMMAND ${CMAKE_COMMAND} -DCERTIFICATE_DIR=${apple_authority_dir} -DOUTPUT=${embedded_apple_authorities_source}
    -P ${PROJECT_SOURCE_DIR}/cmake/EmbedCertificates.cmake
  DEPENDS ${apple_authority_files} ${PROJECT_SOURCE_DIR}/cmake/EmbedCertificates.cmake
    ${PROJECT_SOURCE_DIR}/cmake/EmbedBytes.cmake
  COMMENT "Embedding Apple's certification authorities"
  VERBATIM)
