# The Debian package of the installed files (./lumora.sh package): CPack's DEB generator in a build folder
# configured with the prefix /usr. Its dependencies come from the shared libraries the programs link
# (dpkg-shlibdeps); what the programs load at run time without linking is named here.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumora)
set(CPACK_PACKAGE_VENDOR BRASTA)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "BRASTA <lumora@brasta.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for an IBM i print archive")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Lumora shows a user the print files waiting in his queue of the print archive:\n"
    "it previews their pages, prints them with per-job printer settings, saves\n"
    "them as spool, text or PDF files and shows report pages as a table. It lives\n"
    "in the notification area and tells of new documents.\n"
    "The package also holds lumora-cli, lumora-archive and the gateway server\n"
    "odbcserver with its systemd unit.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The ODBC driver manager's tools and the fonts the pages are drawn in; the ODBC drivers, the Wayland
# plugin and the desktop themes (light or dark) are loaded by name at run time.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "odbcinst, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libsqliteodbc, fonts-urw-base35, fonts-ocr-b, qt6-wayland, qt6-xdgdesktopportal-platformtheme | qt6-gtk-platformtheme")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
include(CPack)
