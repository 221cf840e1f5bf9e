# Where an installation puts each file, after the Debian and freedesktop
# layouts. The window program is private to tollimerra, which finds it in
# PREFIX/libexec/tollimerra when it is not beside it.
include(GNUInstallDirs)

install(TARGETS tollimerra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tollimerra_window_program RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tollimerra)

set(data_dir ${CMAKE_INSTALL_DATAROOTDIR})
install(FILES ${share_dir}/man/tollimerra.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${share_dir}/completions/tollimerra.bash DESTINATION ${data_dir}/bash-completion/completions
  RENAME tollimerra)
install(FILES ${share_dir}/completions/tollimerra.zsh DESTINATION ${data_dir}/zsh/vendor-completions
  RENAME _tollimerra)
install(FILES ${share_dir}/completions/tollimerra.fish DESTINATION ${data_dir}/fish/vendor_completions.d)

install(FILES ${desktop_dir}/${application_id}.desktop DESTINATION ${data_dir}/applications)
install(FILES ${share_dir}/${application_id}.metainfo.xml DESTINATION ${data_dir}/metainfo)
install(FILES ${desktop_dir}/${application_id}.svg DESTINATION ${data_dir}/icons/hicolor/scalable/apps)
foreach(size ${icon_sizes})
  install(FILES ${share_dir}/icons/${size}x${size}/${application_id}.png
    DESTINATION ${data_dir}/icons/hicolor/${size}x${size}/apps)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/resources/package/copyright ${share_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
