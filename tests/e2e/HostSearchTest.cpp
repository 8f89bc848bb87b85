// How tunecast-host finds a plug-in named without a folder: the folders of
// TUNECAST_ADDON_PATH in order, then its installed plug-in folder; and its --version.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/shared_helpers/Program.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

struct search_case : table_row {
	const char* addonPath; // TUNECAST_ADDON_PATH; null: unset
	std::vector<std::string> arguments;
	int status;
	std::string out;
	std::string err;
	const char* here = nullptr; // the folder the host runs in; null: the test's own
};


std::string
Replace(std::string text, const std::string& from, const std::string& to)
{
	for (std::string::size_type at = text.find(from); at != std::string::npos;
		 at = text.find(from, at + to.size()))
		text.replace(at, from.size(), to);
	return text;
}


// The same folder named relative to the current one.
std::string
RelativeToHere(const std::string& folder)
{
	char here[PATH_MAX];
	if (getcwd(here, sizeof(here)) == nullptr)
		return folder;
	std::string up;
	for (const char* c = here; *c != '\0'; c++) {
		if (*c == '/' && c[1] != '\0')
			up += "../";
	}
	return up + folder.substr(1);
}


// Two plug-in folders, both holding a module X.so: in {FIRST} one whose entry point creates no
// add-on, in {SECOND} one without an entry point, next to Corvane2k-sim.so.
class HostSearchTest : public ::testing::TestWithParam<search_case> {
protected:
	void
	SetUp() override
	{
		const char* temporary = getenv("TMPDIR");
		std::string pattern =
			std::string(temporary != nullptr && temporary[0] != '\0' ? temporary : "/tmp") +
			"/saa713x-search-XXXXXX";
		ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
		fRoot = pattern;
		fFirst = fRoot + "/first";
		fSecond = fRoot + "/second";
		ASSERT_EQ(mkdir(fFirst.c_str(), 0700), 0);
		ASSERT_EQ(mkdir(fSecond.c_str(), 0700), 0);
		Link(TUNECAST_NULL_ADDON_PATH, fFirst + "/X.so");
		Link(TUNECAST_NO_ENTRY_POINT_PATH, fSecond + "/X.so");
		Link(CORVANE2K_SIM_PATH, fSecond + "/Corvane2k-sim.so");
		FindHostFolder();
	}

	void
	TearDown() override
	{
		for (const char* file : {"/first/X.so", "/second/X.so", "/second/Corvane2k-sim.so"})
			unlink((fRoot + file).c_str());
		rmdir(fFirst.c_str());
		rmdir(fSecond.c_str());
		rmdir(fRoot.c_str());
	}

	std::string
	Expand(const std::string& text) const
	{
		std::string expanded = Replace(text, "{REL_FIRST}", RelativeToHere(fFirst));
		expanded = Replace(expanded, "{FIRST}", fFirst);
		expanded = Replace(expanded, "{SECOND}", fSecond);
		expanded = Replace(expanded, "{HOST_FOLDER}", fHostFolder);
		expanded =
			Replace(expanded, "{HOST_PARENT}", fHostFolder.substr(0, fHostFolder.rfind('/')));
		return Replace(expanded, "{HOST_NAME}", fHostFolder.substr(fHostFolder.rfind('/') + 1));
	}

	// The host's own folder, resolved; the rows take it that the installed plug-in folder seen
	// from it (../lib/saa713x from the build folder) does not exist, as a build folder has none.
	void
	FindHostFolder()
	{
		std::string host = TUNECAST_HOST_PATH;
		char resolved[PATH_MAX];
		ASSERT_NE(realpath(host.substr(0, host.rfind('/')).c_str(), resolved), nullptr);
		fHostFolder = resolved;
		struct stat info;
		std::string plugins = fHostFolder + "/" + TUNECAST_PLUGIN_FOLDER_FROM_PROGRAM;
		ASSERT_NE(stat(plugins.c_str(), &info), 0) << plugins << " exists";
	}

	std::string fRoot;
	std::string fFirst;
	std::string fSecond;
	std::string fHostFolder;

private:
	static void
	Link(const std::string& target, const std::string& path)
	{
		ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
	}
};


TEST_P(HostSearchTest, LoadsThePluginFoundOrSaysWhereItLooked)
{
	const search_case& row = GetParam();
	program_run run;
	for (const std::string& argument : row.arguments)
		run.arguments.push_back(Expand(argument));
	run.environment = {"SAA713X_SIM_CARD=", "SAA713X_SIM_TRACE="};
	if (row.addonPath != nullptr)
		run.environment.push_back(std::string("TUNECAST_ADDON_PATH=") + Expand(row.addonPath));

	char before[PATH_MAX];
	ASSERT_NE(getcwd(before, sizeof(before)), nullptr);
	if (row.here != nullptr) {
		ASSERT_EQ(chdir(Expand(row.here).c_str()), 0);
	}
	program_result result = RunProgram(TUNECAST_HOST_PATH, run);
	ASSERT_EQ(chdir(before), 0);
	ASSERT_TRUE(result.exited);
	EXPECT_EQ(result.status, row.status);
	EXPECT_EQ(result.out, row.out);
	// A loaded add-on adds the driver client's notes, which the host's own tests compare.
	if (row.status != 0) {
		EXPECT_EQ(result.err, Expand(row.err));
	}
}


const char* const kNoAddOn = "tunecast-host: the entry point of {FIRST}/X.so created no add-on\n";
const char* const kNoEntryPoint =
	"tunecast-host: {SECOND}/X.so has no entry point instantiate_tunecast_addon\n";

INSTANTIATE_TEST_SUITE_P(
	Search, HostSearchTest,
	::testing::Values(
		search_case{"LoadsFromTheListedFolder",
					"{SECOND}",
					{"Corvane2k-sim.so", "name"},
					0,
					"name: Corvane 2k FM\n",
					""},
		search_case{"FirstFolderOfTheListWins", "{FIRST}:{SECOND}", {"X.so"}, 1, "", kNoAddOn},
		search_case{"ListIsTakenInOrder", "{SECOND}:{FIRST}", {"X.so"}, 1, "", kNoEntryPoint},
		search_case{"EmptyAndRelativeEntriesAreSkipped",
					"::{REL_FIRST}:{SECOND}:",
					{"X.so"},
					1,
					"",
					kNoEntryPoint},
		// A folder that does not exist, such as the build folder's installed plug-in folder, is
		// not named.
		search_case{"NotFoundNamesTheFoldersSearchedAndTheEntriesSkipped",
					"{FIRST}:relative:{FIRST}/missing::relative",
					{"Y.so", "name"},
					1,
					"",
					"tunecast-host: cannot find plug-in Y.so in {FIRST}\n"
					"tunecast-host: skipped, as not absolute, the TUNECAST_ADDON_PATH entries "
					"'relative', ''\n"},
		// Folders and entries from the environment are shown escaped: a newline in one splits
		// no line, an escape sequence reaches no terminal.
		search_case{"NotFoundEscapesControlCharacters",
					"{FIRST}:{FIRST}/a\x1B[2J:rel\nX",
					{"Y.so", "name"},
					1,
					"",
					"tunecast-host: cannot find plug-in Y.so in {FIRST}\n"
					"tunecast-host: skipped, as not absolute, the TUNECAST_ADDON_PATH entry "
					"'rel\\nX'\n"},
		search_case{
			"NotFoundInNoFolderNamesTheProgramsFolderThatHoldsIt",
			nullptr,
			{"Corvane2k-sim.so", "name"},
			1,
			"",
			"tunecast-host: cannot find plug-in Corvane2k-sim.so: no folder to search for it "
			"exists\n"
			"tunecast-host: the folder of tunecast-host, which is not searched, holds "
			"Corvane2k-sim.so: name it {HOST_FOLDER}/Corvane2k-sim.so\n",
			"{FIRST}"},
		search_case{"NotFoundNamesTheProgramsFolderFromTheFolderAboveIt",
					"{FIRST}",
					{"Corvane2k-sim.so", "name"},
					1,
					"",
					"tunecast-host: cannot find plug-in Corvane2k-sim.so in {FIRST}\n"
					"tunecast-host: the folder of tunecast-host, which is not searched, holds "
					"Corvane2k-sim.so: name it {HOST_NAME}/Corvane2k-sim.so\n",
					"{HOST_PARENT}"},
		search_case{"NameWithAFolderIsEscaped",
					nullptr,
					{"{FIRST}/\x1B[2J/X.so"},
					1,
					"",
					"tunecast-host: cannot load plug-in: {FIRST}/\\x1B[2J/X.so: cannot open shared "
					"object file: No such file or directory\n"},
		search_case{"NotFoundSaysHowToLoadTheFileOfTheCurrentFolder",
					"{FIRST}",
					{"Corvane2k-sim.so", "name"},
					1,
					"",
					"tunecast-host: cannot find plug-in Corvane2k-sim.so in {FIRST}\n"
					"tunecast-host: the current folder, which is not searched, holds "
					"Corvane2k-sim.so: name it ./Corvane2k-sim.so\n",
					"{SECOND}"},
		search_case{"NameWithAFolderIsNotSearched",
					"{SECOND}",
					{"{FIRST}/../second/X.so"},
					1,
					"",
					"tunecast-host: {FIRST}/../second/X.so has no entry point "
					"instantiate_tunecast_addon\n"},
		search_case{"Version", nullptr, {"--version"}, 0, "tunecast-host 1.0\n", ""}),
	RowName());

} // namespace
