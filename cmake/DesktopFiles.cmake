# The files that make tollimerra an application of the desktop and the
# shell: the manual page and the shell completions (both printed by the
# built program from the table behind --help, so they cannot drift from
# it), the desktop entry, the AppStream metainfo and the icon in the sizes
# the hicolor theme looks for. They are made in build/share and installed
# by the rules of cmake/Install.cmake.
set(application_id com.tollimerra.desktop)
set(desktop_dir ${PROJECT_SOURCE_DIR}/resources/desktop)
set(share_dir ${CMAKE_BINARY_DIR}/share)
set(icon_sizes 16 24 32 48 64 128 256 512)

find_program(RSVG_CONVERT_EXECUTABLE rsvg-convert REQUIRED)
find_program(GZIP_EXECUTABLE gzip REQUIRED)

set(desktop_outputs)

# gzip -n leaves out the name and time, so the same text makes the same bytes.
add_custom_command(
  OUTPUT ${share_dir}/man/tollimerra.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${share_dir}/man
  COMMAND sh -c "\"$1\" --manual-page | \"$2\" -9n > \"$3\"" manual-page
    $<TARGET_FILE:tollimerra> ${GZIP_EXECUTABLE} ${share_dir}/man/tollimerra.1.gz
  DEPENDS tollimerra
  COMMENT "Writing the manual page from the usage text"
  VERBATIM)
list(APPEND desktop_outputs ${share_dir}/man/tollimerra.1.gz)

foreach(shell bash zsh fish)
  set(script ${share_dir}/completions/tollimerra.${shell})
  add_custom_command(
    OUTPUT ${script}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${share_dir}/completions
    COMMAND sh -c "\"$1\" --completion \"$2\" > \"$3\"" completion $<TARGET_FILE:tollimerra> ${shell} ${script}
    DEPENDS tollimerra
    COMMENT "Writing the ${shell} completion from the verb table"
    VERBATIM)
  list(APPEND desktop_outputs ${script})
endforeach()

foreach(size ${icon_sizes})
  set(icon ${share_dir}/icons/${size}x${size}/${application_id}.png)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${share_dir}/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT_EXECUTABLE} --width ${size} --height ${size} --output ${icon}
      ${desktop_dir}/${application_id}.svg
    DEPENDS ${desktop_dir}/${application_id}.svg
    COMMENT "Drawing the ${size} px icon"
    VERBATIM)
  list(APPEND desktop_outputs ${icon})
endforeach()

configure_file(${desktop_dir}/${application_id}.metainfo.xml ${share_dir}/${application_id}.metainfo.xml @ONLY)

set(TOLLIMERRA_PACKAGE_MAINTAINER "Tollimerra developers <tollimerra@users.noreply.github.com>")
configure_file(${PROJECT_SOURCE_DIR}/resources/package/changelog.in ${share_dir}/changelog @ONLY)
add_custom_command(
  OUTPUT ${share_dir}/changelog.gz
  COMMAND sh -c "\"$1\" -9n < \"$2\" > \"$3\"" changelog ${GZIP_EXECUTABLE} ${share_dir}/changelog
    ${share_dir}/changelog.gz
  DEPENDS ${share_dir}/changelog
  VERBATIM)
list(APPEND desktop_outputs ${share_dir}/changelog.gz)

add_custom_target(tollimerra_desktop_files ALL DEPENDS ${desktop_outputs})
