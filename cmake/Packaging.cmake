# `cpack` in the build folder makes the packages of the installed components: one .tar.gz
# archive with everything, and four .deb packages, one per component, so that the simulated
# programs and plug-in, the host authors' kit and the kernel module's source are installed only
# by those who want them. `lintian` finds nothing in the .deb packages.
set(CPACK_PACKAGE_NAME saa713x)
set(CPACK_PACKAGE_VENDOR "the saa713x project")
# The project has no mail address; the reserved domain .invalid says so.
set(CPACK_PACKAGE_CONTACT "the saa713x project <saa713x@saa713x.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_PACKAGE_FILE_NAME saa713x-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_STRIP_FILES ON)

# Components.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_COMPONENTS_ALL runtime simulated development dkms)

# Debian packages: saa713x, saa713x-sim, saa713x-dev and saa713x-dkms, from one source. Each has a summary
# of its own (the first line of its description); the dependencies are those of its binaries,
# as dpkg-shlibdeps finds them. DebianPackageFiles.cmake adds what Debian asks of each package
# besides its files.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE saa713x)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianPackageFiles.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianPackageScripts.cmake)
set(CPACK_SAA713X_AR ${CMAKE_AR})
set(CPACK_SAA713X_DEBIAN_FOLDER ${PROJECT_SOURCE_DIR}/cmake/debian)
set(CPACK_SAA713X_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_SAA713X_UDEV_RULES_DIR ${SAA713X_UDEV_RULES_DIR})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME saa713x)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "tools and a radio plug-in for SAA713x TV/radio cards
cardtool finds the first PCI TV/radio card built on a Philips SAA7130,
SAA7133, SAA7134 or SAA7135 chip, prints what is on it, switches its PCI
power state, tunes its FM radio or TV sound and tests its remote control.
Corvane2k.so is a radio plug-in that a host radio application loads to tune
the card's FM radio; tunecast-host loads it from the command line, and
saa713x-list says which cards there are and what stands in the way of each.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS "pciutils, libcap2-bin")

set(CPACK_DEBIAN_SIMULATED_PACKAGE_NAME saa713x-sim)
set(CPACK_DEBIAN_SIMULATED_DESCRIPTION "cardtool and the radio plug-in on a simulated SAA713x card
cardtool-sim and Corvane2k-sim.so are cardtool and the Corvane2k radio
plug-in built with a simulated card instead of real hardware: a chip with
its I2C bus, tuner, EEPROM and remote control, described in a text file,
which records what the programs do to it. For trying the programs and for
testing hosts without a card.")
set(CPACK_DEBIAN_SIMULATED_PACKAGE_SUGGESTS saa713x)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME saa713x-dev)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "add-on interface for host radio applications (TunecastAddOn)
The header TunecastAddOn.h declares the interface between a host radio
application and its radio plug-ins, such as Corvane2k.so; a host includes it
alone and loads the plug-ins with dlopen. The pkg-config module
tunecast-addon and the CMake package TunecastAddOn find it, and name the
folder of the installed plug-ins.")
# The kit names the installed plug-ins' folder, which either plug-in package fills.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
	"saa713x (= ${PROJECT_VERSION}) | saa713x-sim (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)

# The module's source, which DKMS builds for each installed kernel whose headers are there:
# the maintainer scripts hand it to DKMS and take it back.
set(CPACK_DEBIAN_DKMS_PACKAGE_NAME saa713x-dkms)
set(CPACK_DEBIAN_DKMS_DESCRIPTION "kernel module for SAA713x TV/radio cards (DKMS source)
The saa713x kernel module publishes a device node, /dev/video/saa713x, for
each PCI TV/radio card on a Philips SAA7130, SAA7133, SAA7134 or SAA7135
chip that is bound to it, so that cardtool and the Corvane2k radio plug-in
can drive the card as an ordinary user in the group video. DKMS builds it
for each installed kernel whose headers are installed, and again for each
new kernel.")
set(CPACK_DEBIAN_DKMS_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DKMS_PACKAGE_SECTION kernel)
set(CPACK_DEBIAN_DKMS_PACKAGE_DEPENDS dkms)
set(CPACK_DEBIAN_DKMS_PACKAGE_SUGGESTS "saa713x, driverctl")
configure_file(cmake/debian/dkms/postinst.in debian/dkms/postinst @ONLY)
configure_file(cmake/debian/dkms/prerm.in debian/dkms/prerm @ONLY)
set(CPACK_DEBIAN_DKMS_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian/dkms/postinst
	${CMAKE_CURRENT_BINARY_DIR}/debian/dkms/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
