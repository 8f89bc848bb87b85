# `cpack` in the build folder makes the packages of the installed components: one .tar.gz
# archive with everything, and three .deb packages, one per component, so that the simulated
# programs and plug-in are installed only by those who want them.
set(CPACK_PACKAGE_NAME saa713x)
set(CPACK_PACKAGE_VENDOR "the saa713x project")
set(CPACK_PACKAGE_CONTACT "the saa713x project <saa713x@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
	"Tools and a radio plug-in for PCI TV/radio cards built on SAA713x chips")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_PACKAGE_FILE_NAME saa713x-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_STRIP_FILES OFF)

# Components.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_COMPONENTS_ALL runtime simulated development)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
	"cardtool, the Corvane2k radio plug-in and the tunecast-host stand-in, for real cards")
set(CPACK_COMPONENT_SIMULATED_DESCRIPTION
	"cardtool-sim and Corvane2k-sim.so: the same programs on a simulated card")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
	"The add-on interface header for host radio applications, with pkg-config and CMake files")

# Debian packages: saa713x, saa713x-sim and saa713x-dev.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME saa713x)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS "pciutils, libcap2-bin")
set(CPACK_DEBIAN_SIMULATED_PACKAGE_NAME saa713x-sim)
set(CPACK_DEBIAN_SIMULATED_PACKAGE_SUGGESTS saa713x)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME saa713x-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)

include(CPack)
