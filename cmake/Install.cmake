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
# The kit holds no library of its own, so its pkg-config module is an architecture-independent
# one.
set(TUNECAST_ADDON_PKGCONFIG_DIR ${CMAKE_INSTALL_DATADIR}/pkgconfig)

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
# The README installed is the one that speaks of the installed programs.
install(FILES docs/README.installed.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README.md
	COMPONENT runtime)
install(FILES docs/bus-timing.md docs/installing.md docs/layout.md docs/plugin.md
	docs/real-card.md docs/simulated-card.md docs/tests.md docs/tour.md
	DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT runtime)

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
# find_package(TunecastAddOn). The CMake package finds its paths from where it is installed;
# the pkg-config module names the prefix it is installed under (pkg-config --define-prefix
# finds a moved one), so that both print plain paths.
install(FILES addon/TunecastAddOn.h DESTINATION ${TUNECAST_ADDON_INCLUDE_DIR}
	COMPONENT development)

set(TUNECAST_ADDON_LIBS "")
if(CMAKE_DL_LIBS)
	set(TUNECAST_ADDON_LIBS "-l${CMAKE_DL_LIBS}")
endif()
install(CODE "
	set(TUNECAST_ADDON_PC_TEMPLATE \"${PROJECT_SOURCE_DIR}/cmake/tunecast-addon.pc.in\")
	set(TUNECAST_ADDON_PC_FOLDER \"${CMAKE_CURRENT_BINARY_DIR}/pkgconfig\")
	set(TUNECAST_ADDON_PKGCONFIG_DIR \"${TUNECAST_ADDON_PKGCONFIG_DIR}\")
	set(TUNECAST_ADDON_INCLUDE_DIR \"${TUNECAST_ADDON_INCLUDE_DIR}\")
	set(TUNECAST_ADDON_LIBS \"${TUNECAST_ADDON_LIBS}\")
	set(SAA713X_PLUGIN_DIR \"${SAA713X_PLUGIN_DIR}\")
	set(PROJECT_VERSION \"${PROJECT_VERSION}\")
	" COMPONENT development)
install(SCRIPT cmake/InstallPkgConfig.cmake COMPONENT development)

configure_package_config_file(cmake/TunecastAddOnConfig.cmake.in TunecastAddOnConfig.cmake
	INSTALL_DESTINATION ${TUNECAST_ADDON_CMAKE_DIR}
	PATH_VARS TUNECAST_ADDON_INCLUDE_DIR SAA713X_PLUGIN_DIR
)
write_basic_package_version_file(TunecastAddOnConfigVersion.cmake
	COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/TunecastAddOnConfig.cmake
	${CMAKE_CURRENT_BINARY_DIR}/TunecastAddOnConfigVersion.cmake
	DESTINATION ${TUNECAST_ADDON_CMAKE_DIR} COMPONENT development)

# The kernel module's source, as DKMS builds it: /usr/src/saa713x-VERSION with the module's
# files, its dkms.conf, and include/ holding DriverInterface.h and the project headers it
# includes, each where its #include finds it from there. The udev rule gives the module's
# nodes to the group video, and the AppStream file names the chips the module serves.
set(SAA713X_DKMS_SOURCE_DIR src/saa713x-${PROJECT_VERSION})
set(SAA713X_UDEV_RULES_DIR lib/udev/rules.d)

# Installs HEADER (its path from the top of the source tree) at the same path under the DKMS
# source's include/, then each header it includes with quotes: all are written from one include
# root, which the module's Kbuild gives as include/.
function(saa713x_install_module_header header)
	cmake_path(GET header PARENT_PATH folder)
	install(FILES ${PROJECT_SOURCE_DIR}/${header}
		DESTINATION ${SAA713X_DKMS_SOURCE_DIR}/include/${folder} COMPONENT dkms)
	file(STRINGS ${PROJECT_SOURCE_DIR}/${header} lines REGEX "^#include \"")
	foreach(line IN LISTS lines)
		string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" name "${line}")
		saa713x_install_module_header(${name})
	endforeach()
endfunction()

install(FILES module/saa713x.c module/Kbuild module/Makefile
	DESTINATION ${SAA713X_DKMS_SOURCE_DIR} COMPONENT dkms)
configure_file(module/dkms.conf.in module/dkms.conf @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/module/dkms.conf DESTINATION ${SAA713X_DKMS_SOURCE_DIR}
	COMPONENT dkms)
saa713x_install_module_header(kernel/DriverInterface.h)
install(FILES module/60-saa713x.rules DESTINATION ${SAA713X_UDEV_RULES_DIR} COMPONENT dkms)
install(FILES module/saa713x.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
	RENAME invalid.saa713x.saa713x_dkms.metainfo.xml COMPONENT dkms)
install(FILES docs/man/saa713x.4 DESTINATION ${CMAKE_INSTALL_MANDIR}/man4 COMPONENT dkms)
