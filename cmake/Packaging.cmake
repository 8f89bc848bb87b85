# `cpack` in the build folder makes the packages of the installed components: one .tar.gz
# archive with everything, and three .deb packages, one per component, so that the simulated
# programs and plug-in are installed only by those who want them. `lintian` finds no error in
# the .deb packages; the warnings it gives are explained in the README ("Installing").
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
set(CPACK_COMPONENTS_ALL runtime simulated development)

# Debian packages: saa713x, saa713x-sim and saa713x-dev, from one source. Each has a summary
# of its own (the first line of its description); the dependencies are those of its binaries,
# as dpkg-shlibdeps finds them. DebianPackageFiles.cmake adds what Debian asks of each package
# besides its files.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE saa713x)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianPackageFiles.cmake)
set(CPACK_SAA713X_DEBIAN_FOLDER ${PROJECT_SOURCE_DIR}/cmake/debian)
set(CPACK_SAA713X_MANDIR ${CMAKE_INSTALL_MANDIR})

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
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)

include(CPack)
