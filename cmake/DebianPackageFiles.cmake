# Run by cpack once its generator has installed the files of each package into the package's
# staging folder (CPACK_PRE_BUILD_SCRIPTS in Packaging.cmake). Gives each Debian package what
# Debian asks of one: its manual pages compressed, a folder of its own under share/doc with
# the copyright file and the changelog, and udev rules in /lib/udev/rules.d, where Debian 12's
# packages keep them (cmake --install puts them under the prefix, where udev reads them from
# /usr/local as well). The .tar.gz archive keeps what cmake --install puts.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
	return()
endif()

function(saa713x_gzip file output)
	execute_process(COMMAND gzip -9n -c "${file}" OUTPUT_FILE "${output}" RESULT_VARIABLE failed)
	if(failed)
		message(FATAL_ERROR "cannot compress ${file}: ${failed}")
	endif()
endfunction()

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
	string(TOUPPER ${component} name)
	set(root "${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}")

	file(GLOB pages "${root}/${CPACK_SAA713X_MANDIR}/man*/*.[0-9]")
	foreach(page IN LISTS pages)
		saa713x_gzip("${page}" "${page}.gz")
		file(REMOVE "${page}")
	endforeach()

	set(rules "${root}/${CPACK_SAA713X_UDEV_RULES_DIR}")
	if(EXISTS "${rules}")
		set(top "${CPACK_TEMPORARY_DIRECTORY}/${component}")
		file(MAKE_DIRECTORY "${top}/lib/udev")
		file(RENAME "${rules}" "${top}/lib/udev/rules.d")
		file(REMOVE_RECURSE "${root}/lib/udev")
		file(GLOB left "${root}/lib/*")
		if(NOT left)
			file(REMOVE_RECURSE "${root}/lib")
		endif()
	endif()

	set(doc "${root}/share/doc/${CPACK_DEBIAN_${name}_PACKAGE_NAME}")
	file(MAKE_DIRECTORY "${doc}")
	file(COPY "${CPACK_SAA713X_DEBIAN_FOLDER}/copyright" DESTINATION "${doc}")
	saa713x_gzip("${CPACK_SAA713X_DEBIAN_FOLDER}/changelog" "${doc}/changelog.gz")
endforeach()
