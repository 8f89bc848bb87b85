# Run at install time (install(SCRIPT) in Install.cmake, which sets the variables): writes the
# pkg-config module with the prefix that this installation goes to, normalised, and installs it.
# Each prefix gets a file of its own in the build folder, so that installations into several
# prefixes at once (as the tests make them) do not write one file.
cmake_path(SET TUNECAST_ADDON_PREFIX NORMALIZE "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "(.)/$" "\\1" TUNECAST_ADDON_PREFIX "${TUNECAST_ADDON_PREFIX}")
string(SHA1 key "$ENV{DESTDIR}${TUNECAST_ADDON_PREFIX}")
set(module "${TUNECAST_ADDON_PC_FOLDER}/${key}/tunecast-addon.pc")
configure_file("${TUNECAST_ADDON_PC_TEMPLATE}" "${module}" @ONLY)
file(INSTALL "${module}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${TUNECAST_ADDON_PKGCONFIG_DIR}")
