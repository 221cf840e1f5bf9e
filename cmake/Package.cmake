# The Debian package, made by `cpack` in the package build (scripts/package.sh):
# build/tollimerra_VERSION_ARCH.deb with what cmake/Install.cmake installs
# under /usr, the binaries stripped, and Depends worked out by
# dpkg-shlibdeps from the shared libraries the programs are linked to.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tollimerra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The directories that dpkg creates keep the usual modes whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_CONTACT "${TOLLIMERRA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "carry Mac software through Apple's notarization")
# CPack puts the summary above this, as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Tollimerra submits a Mac application, disk image, installer package or
zip archive to Apple's notary service, follows the submission to its
verdict, shows the developer log and staples the ticket. It keeps App
Store Connect API keys in the Secret Service keychain, signs Mach-O
files for Developer ID distribution and verifies their signatures.
.
The desktop window (GTK 4 and WebKitGTK) and the command line share one
command table; the command line's verbs are made for scripts and CI.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The keychain is the Secret Service; without a daemon that provides it,
# keys come from the TOLLIMERRA_API_* variables only.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${TOLLIMERRA_PACKAGE_OUTPUT_DIR})
include(CPack)
