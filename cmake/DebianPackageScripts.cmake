# Run by cpack once it has made the packages (CPACK_POST_BUILD_SCRIPTS in Packaging.cmake).
# CPack's DEB generator gives a package that holds a shared object under /usr/lib a postinst
# and a postrm that run ldconfig; the plug-ins there are loaded by path from /usr/lib/saa713x,
# where the dynamic loader never looks, so the call has nothing to do, and the postrm would
# keep the removed package listed (dpkg's "rc") until it is purged. This takes those two
# scripts out of the packages' control archives; the packages' own scripts stay.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
	if(NOT package MATCHES "\\.deb$")
		continue()
	endif()
	set(folder "${CPACK_TOPLEVEL_DIRECTORY}/control-scripts")
	file(REMOVE_RECURSE "${folder}")
	file(MAKE_DIRECTORY "${folder}/control")
	execute_process(COMMAND "${CPACK_SAA713X_AR}" x "${package}" control.tar.gz
		WORKING_DIRECTORY "${folder}" COMMAND_ERROR_IS_FATAL ANY)
	execute_process(COMMAND tar -xzf ../control.tar.gz WORKING_DIRECTORY "${folder}/control"
		COMMAND_ERROR_IS_FATAL ANY)
	set(changed FALSE)
	foreach(script postinst postrm)
		set(file "${folder}/control/${script}")
		if(NOT EXISTS "${file}")
			continue()
		endif()
		# The commands besides the shell's lines and the test of the script's argument (a
		# semicolon would split CMake's list, so it is kept as a word).
		file(READ "${file}" text)
		string(REPLACE ";" " SEMICOLON" text "${text}")
		string(REPLACE "\n" ";" lines "${text}")
		list(TRANSFORM lines STRIP)
		list(FILTER lines EXCLUDE REGEX "^(#.*|set -e|if .* SEMICOLON then|fi|)$")
		if(lines STREQUAL "ldconfig")
			file(REMOVE "${file}")
			set(changed TRUE)
		endif()
	endforeach()
	if(changed)
		execute_process(COMMAND tar --owner=0 --group=0 --numeric-owner --sort=name -czf
			../control.tar.gz . WORKING_DIRECTORY "${folder}/control" COMMAND_ERROR_IS_FATAL ANY)
		execute_process(COMMAND "${CPACK_SAA713X_AR}" r "${package}" control.tar.gz
			WORKING_DIRECTORY "${folder}" COMMAND_ERROR_IS_FATAL ANY)
	endif()
	file(REMOVE_RECURSE "${folder}")
endforeach()
