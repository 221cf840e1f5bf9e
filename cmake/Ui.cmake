# Builds the UI bundle (ui/dist) with npm and turns it into a C++ source of
# byte arrays, so that the executable carries its own document.
find_program(NPM_EXECUTABLE npm REQUIRED)

set(ui_dir ${PROJECT_SOURCE_DIR}/ui)
set(ui_dist ${ui_dir}/dist)
set(embedded_ui_source ${CMAKE_BINARY_DIR}/generated/embedded_ui.cpp)

file(GLOB_RECURSE ui_inputs CONFIGURE_DEPENDS ${ui_dir}/src/* ${ui_dir}/public/*)
list(APPEND ui_inputs ${ui_dir}/index.html ${ui_dir}/package.json ${ui_dir}/package-lock.json
  ${ui_dir}/vite.config.ts ${ui_dir}/tsconfig.json)

add_custom_command(
  OUTPUT ${embedded_ui_source}
  COMMAND ${CMAKE_COMMAND} -E env --unset=NODE_ENV ${NPM_EXECUTABLE} run --silent build
  COMMAND ${CMAKE_COMMAND} -DASSET_DIR=${ui_dist} -DOUTPUT=${embedded_ui_source}
    -P ${PROJECT_SOURCE_DIR}/cmake/EmbedAssets.cmake
  DEPENDS ${ui_inputs} ${PROJECT_SOURCE_DIR}/cmake/EmbedAssets.cmake ${PROJECT_SOURCE_DIR}/cmake/EmbedBytes.cmake
  WORKING_DIRECTORY ${ui_dir}
  COMMENT "Building the UI bundle and embedding it"
  VERBATIM)
