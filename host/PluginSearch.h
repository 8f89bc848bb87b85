// Where tunecast-host finds a plug-in that is named without a folder: in the folders of
// TUNECAST_ADDON_PATH, then in the plug-in folder of its own installation.
#ifndef PLUGIN_SEARCH_H
#define PLUGIN_SEARCH_H

#include <string>
#include <vector>

struct plugin_folders {
	std::vector<std::string> searched; // in order
	std::vector<std::string>
		skipped;         // the empty and relative entries of TUNECAST_ADDON_PATH, once each
	std::string program; // the running program's folder, which is not searched; empty: unknown
};

// The folders searched for a bare plug-in name, in order: the absolute folders of addonPath
// (a colon-separated list; null when unset), then the installed plug-in folder, taken relative
// to the folder of the running program (programPath, resolved, as ProgramPath gives it) so that
// a moved installation still finds its plug-ins; it is named without "..". Empty and relative
// entries of the list are skipped: they would name folders of whatever the current folder
// happens to be.
plugin_folders PluginFolders(const char* addonPath, const std::string& programPath);

// The file to load for the PLUGIN argument: a name with a '/' is that file; a bare name is the
// first existing file of that name in folders. Empty when no folder holds it.
std::string FindPlugin(const std::string& name, const std::vector<std::string>& folders);

// The lines, each starting with the program's name, that say in which existing folders a bare
// name that no folder holds was looked for, which entries of TUNECAST_ADDON_PATH were skipped,
// and, when the current folder or the program's own holds a file of that name, how to name it
// from the current folder.
std::string NotFoundText(const char* program, const std::string& name,
						 const plugin_folders& folders);

// The path of the running program, or empty when the system does not tell it.
std::string ProgramPath();

#endif // PLUGIN_SEARCH_H
