find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(LIBPLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)

add_library(tollimerra_deps INTERFACE)
add_library(tollimerra::deps ALIAS tollimerra_deps)
# Third-party headers are included as system headers so that their warnings
# do not fail our -Werror build.
target_link_libraries(tollimerra_deps INTERFACE
  Threads::Threads OpenSSL::SSL OpenSSL::Crypto nlohmann_json::nlohmann_json
  PkgConfig::CURL PkgConfig::LIBSECRET PkgConfig::LIBZIP PkgConfig::ZLIB PkgConfig::LIBPLIST
  PkgConfig::SQLITE3)

# The loopback server of `serve` and the file manager's reveal, which the
# core holds; neither loads the window toolkit.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
pkg_check_modules(SERVE_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(tollimerra_deps INTERFACE PkgConfig::GIO PkgConfig::SERVE_HTTPLIB)

# Only the window program uses these.
pkg_check_modules(GTK4 REQUIRED IMPORTED_TARGET gtk4)
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkitgtk-6.0)
add_library(tollimerra_window_deps INTERFACE)
add_library(tollimerra::window_deps ALIAS tollimerra_window_deps)
target_link_libraries(tollimerra_window_deps INTERFACE PkgConfig::GTK4 PkgConfig::WEBKITGTK)
