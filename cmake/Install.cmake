# What `cmake --install` puts where, in three components that are also the three Debian
# packages: `runtime` (the programs and the plug-in for real cards, the host stand-in, their
# manual pages and completion), `simulated` (the same on the simulated card, with the sample
# card description) and `development` (the host interface header with its pkg-config module
# and CMake package). The programs land in the binary folder and the plug-ins in a folder of
# the project's own under the library folder.
include(CMakePackageConfigHelpers)

set(SAA713X_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
set(TUNECAST_ADDON_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/tunecast-addon)
set(TUNECAST_ADDON_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TunecastAddOn)
set(TUNECAST_ADDON_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The real card's programs and plug-in, and the host.
install(TARGETS cardtool tunecast-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
	COMPONENT runtime)
install(TARGETS Corvane2k LIBRARY DESTINATION ${SAA713X_PLUGIN_DIR} COMPONENT runtime)
install(FILES docs/man/cardtool.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT runtime)
install(FILES docs/man/tunecast-host.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
	COMPONENT runtime)
install(TARGETS saa713x-list RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES docs/man/saa713x-list.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8
	COMPONENT runtime)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)

# The simulated card's.
install(TARGETS cardtool-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT simulated)
install(TARGETS Corvane2k-sim LIBRARY DESTINATION ${SAA713X_PLUGIN_DIR} COMPONENT simulated)
install(FILES docs/man/cardtool-sim.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
	COMPONENT simulated)
install(FILES docs/examples/sample-card.txt DESTINATION ${CMAKE_INSTALL_DOCDIR}
	COMPONENT simulated)

# bash-completion loads a command's completion from a file named after the command; one
# script serves all four. It knows the plug-in folder relative to the programs.
configure_file(completion/saa713x.bash.in completion/saa713x.bash @ONLY)
foreach(command cardtool tunecast-host saa713x-list cardtool-sim)
	set(component runtime)
	if(command STREQUAL cardtool-sim)
		set(component simulated)
	endif()
	install(FILES ${CMAKE_CURRENT_BINARY_DIR}/completion/saa713x.bash
		DESTINATION ${SAA713X_COMPLETION_DIR} RENAME ${command} COMPONENT ${component})
endforeach()

# The kit for host authors: the header in a folder of its own, found through pkg-config or
# find_package(TunecastAddOn), both relative to where they are installed.
install(FILES addon/TunecastAddOn.h DESTINATION ${TUNECAST_ADDON_INCLUDE_DIR}
	COMPONENT development)

file(RELATIVE_PATH TUNECAST_ADDON_PREFIX_FROM_PKGCONFIG
	${CMAKE_INSTALL_PREFIX}/${TUNECAST_ADDON_PKGCONFIG_DIR} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TUNECAST_ADDON_PREFIX_FROM_PKGCONFIG
	"${TUNECAST_ADDON_PREFIX_FROM_PKGCONFIG}")
set(TUNECAST_ADDON_LIBS "")
if(CMAKE_DL_LIBS)
	set(TUNECAST_ADDON_LIBS "-l${CMAKE_DL_LIBS}")
endif()
configure_file(cmake/tunecast-addon.pc.in tunecast-addon.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tunecast-addon.pc
	DESTINATION ${TUNECAST_ADDON_PKGCONFIG_DIR} COMPONENT development)

configure_package_config_file(cmake/TunecastAddOnConfig.cmake.in TunecastAddOnConfig.cmake
	INSTALL_DESTINATION ${TUNECAST_ADDON_CMAKE_DIR}
	PATH_VARS TUNECAST_ADDON_INCLUDE_DIR SAA713X_PLUGIN_DIR
)
write_basic_package_version_file(TunecastAddOnConfigVersion.cmake
	COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/TunecastAddOnConfig.cmake
	${CMAKE_CURRENT_BINARY_DIR}/TunecastAddOnConfigVersion.cmake
	DESTINATION ${TUNECAST_ADDON_CMAKE_DIR} COMPONENT development)
