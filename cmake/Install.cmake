# What `cmake --install` puts where: the programs in the binary folder, the plug-ins in a
# folder of the project's own under the library folder, the host interface header for hosts
# built against it, the manual pages, the README and the sample card description.
install(TARGETS cardtool cardtool-sim tunecast-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS Corvane2k Corvane2k-sim LIBRARY DESTINATION ${SAA713X_PLUGIN_DIR})
install(FILES addon/TunecastAddOn.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES docs/man/cardtool.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES docs/man/cardtool-sim.1 docs/man/tunecast-host.1
	DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md docs/examples/sample-card.txt DESTINATION ${CMAKE_INSTALL_DOCDIR})
