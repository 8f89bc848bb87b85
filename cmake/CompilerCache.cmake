# Compiles through ccache where the machine has it and no launcher was chosen: a build from a
# clean clone then compiles only what the cache has not seen. Paths below the source folder are
# hashed relative to it and the build folder is not hashed, so that clones in other folders
# share the cache; the precompiled headers are cached with the sloppiness they need.
option(SAA713X_CCACHE "Compile through ccache where it is installed" ON)
if(SAA713X_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
	find_program(SAA713X_CCACHE_PROGRAM ccache)
	if(SAA713X_CCACHE_PROGRAM)
		set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
			CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
			CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
			${SAA713X_CCACHE_PROGRAM})
	endif()
endif()
