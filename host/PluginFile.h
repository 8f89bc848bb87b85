// The checks tunecast-host makes on a plug-in file before dlopen maps it: the loader waits
// forever on a FIFO, and dies of SIGBUS on a file shorter than its ELF headers declare.
#ifndef PLUGIN_FILE_H
#define PLUGIN_FILE_H

#include <string>

// Whether the file at path may be handed to dlopen: a regular file that holds the ELF
// header, the program and section header tables the header declares, and the file part of
// every loadable segment. A file that is missing or is no ELF file at all passes, so that
// dlopen reports it as it does. Otherwise writes "PROGRAM: cannot load plug-in: PATH: REASON"
// on the standard error stream and returns false.
bool CheckPluginFile(const char* program, const std::string& path);

#endif // PLUGIN_FILE_H
