// The plug-in search of tunecast-host.
#include "host/PluginSearch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/FormattedText.h"

// The installed plug-in folder relative to the installed program folder, set by the build.
static const char* const kPluginFolderFromProgram = TUNECAST_PLUGIN_FOLDER_FROM_PROGRAM;


static std::string
FolderOf(const std::string& path)
{
	std::string::size_type slash = path.rfind('/');
	if (slash == std::string::npos)
		return std::string();
	return path.substr(0, slash == 0 ? 1 : slash);
}


// The folder that relative, a path such as ../lib/saa713x, names from folder, with each leading
// "../" taken off the end of folder, so that the not-found line names the folder plainly. The
// folder comes from the resolved path of the program, which holds no symbolic link, so its
// parent is the folder that ".." names.
static std::string
FolderFrom(std::string folder, std::string relative)
{
	while (relative.compare(0, 3, "../") == 0 && folder.size() > 1) {
		folder = FolderOf(folder);
		relative.erase(0, 3);
	}
	return (folder == "/" ? "" : folder) + "/" + relative;
}


static bool
IsRegularFile(const std::string& path)
{
	struct stat info;
	return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}


static bool
IsFolder(const std::string& path)
{
	struct stat info;
	return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}


static bool
SameFile(const std::string& one, const std::string& other)
{
	struct stat first;
	struct stat second;
	return stat(one.c_str(), &first) == 0 && stat(other.c_str(), &second) == 0 &&
		   first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}


// The path of file in folder as named from the current folder: relative where folder lies
// below it, else absolute.
static std::string
PathFromHere(const std::string& folder, const std::string& file)
{
	char here[PATH_MAX];
	if (getcwd(here, sizeof(here)) != nullptr) {
		std::string prefix = std::string(here) + (here[1] == '\0' ? "" : "/");
		if (folder.compare(0, prefix.size(), prefix) == 0)
			return folder.substr(prefix.size()) + "/" + file;
	}
	return folder + "/" + file;
}


plugin_folders
PluginFolders(const char* addonPath, const std::string& programPath)
{
	plugin_folders folders;
	std::string list = addonPath != nullptr ? addonPath : "";
	std::string::size_type start = 0;
	for (;;) {
		std::string::size_type colon = list.find(':', start);
		std::string folder = list.substr(start, colon == std::string::npos ? colon : colon - start);
		bool named = std::find(folders.skipped.begin(), folders.skipped.end(), folder) !=
					 folders.skipped.end();
		if (!folder.empty() && folder[0] == '/')
			folders.searched.push_back(folder);
		else if (!list.empty() && !named)
			folders.skipped.push_back(folder);
		if (colon == std::string::npos)
			break;
		start = colon + 1;
	}

	std::string programFolder = FolderOf(programPath);
	if (!programFolder.empty() && programFolder[0] == '/') {
		folders.searched.push_back(FolderFrom(programFolder, kPluginFolderFromProgram));
		folders.program = programFolder;
	}
	return folders;
}


std::string
FindPlugin(const std::string& name, const std::vector<std::string>& folders)
{
	if (name.find('/') != std::string::npos)
		return name;

	for (const std::string& folder : folders) {
		std::string path = folder + "/" + name;
		if (IsRegularFile(path))
			return path;
	}
	return std::string();
}


// The folders and entries come from the environment, the name from the command line: each is
// shown escaped, so that a newline in TUNECAST_ADDON_PATH cannot split or rewrite a line.
std::string
NotFoundText(const char* program, const std::string& name, const plugin_folders& folders)
{
	std::vector<std::string> existing;
	for (const std::string& folder : folders.searched) {
		if (IsFolder(folder))
			existing.push_back(folder);
	}
	std::string text = std::string(program) + ": cannot find plug-in " + EscapedText(name);
	if (existing.empty())
		text += ": no folder to search for it exists";
	for (size_t i = 0; i < existing.size(); i++)
		text += (i == 0 ? " in " : ", ") + EscapedText(existing[i]);
	text += "\n";

	if (!folders.skipped.empty()) {
		text += std::string(program) + ": skipped, as not absolute, the TUNECAST_ADDON_PATH " +
				(folders.skipped.size() == 1 ? "entry" : "entries");
		for (size_t i = 0; i < folders.skipped.size(); i++)
			text += (i == 0 ? " '" : ", '") + EscapedText(folders.skipped[i]) + "'";
		text += "\n";
	}

	std::string shown = EscapedText(name);
	bool here = IsRegularFile(name);
	if (here) {
		text += std::string(program) + ": the current folder, which is not searched, holds " +
				shown + ": name it ./" + shown + "\n";
	}
	std::string beside = folders.program + "/" + name;
	if (!folders.program.empty() && IsRegularFile(beside) && !(here && SameFile(name, beside))) {
		text += std::string(program) + ": the folder of " + program +
				", which is not searched, holds " + shown + ": name it " +
				EscapedText(PathFromHere(folders.program, name)) + "\n";
	}
	return text;
}


std::string
ProgramPath()
{
	char path[PATH_MAX];
	ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
	if (length <= 0)
		return std::string();
	return std::string(path, length);
}
