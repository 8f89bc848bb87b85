// tunecast-host on plug-in files that dlopen must not be handed: a FIFO and a folder are
// refused as no regular file, a plug-in cut short as too short for its ELF headers, each with
// one line and status 1, without hanging or dying of a signal.
#include <gtest/gtest.h>

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/shared_helpers/Program.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

std::string
FirstBytes(const std::string& path, size_t count)
{
	std::ifstream file(path, std::ios::binary);
	std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	return bytes.substr(0, count);
}


program_result
RunHostOn(const std::string& plugin)
{
	program_run run;
	run.arguments = {plugin, "version"};
	return RunProgram(TUNECAST_HOST_PATH, run);
}


void
ExpectRefused(const program_result& result, const std::string& line)
{
	ASSERT_TRUE(result.exited) << "ended by signal " << result.status;
	EXPECT_FALSE(result.timed_out);
	EXPECT_EQ(result.status, 1);
	EXPECT_EQ(result.out, "");
	EXPECT_EQ(result.err, "tunecast-host: cannot load plug-in: " + line + "\n");
}


// The ELF header with its section header table dropped, as a stripped file may have it: the
// loader never reads that table, so only the segments tell that the file is cut short.
std::string
WithoutSectionTable(std::string bytes)
{
	Elf64_Ehdr header;
	memcpy(&header, bytes.data(), sizeof(header));
	header.e_shoff = 0;
	header.e_shnum = 0;
	header.e_shstrndx = SHN_UNDEF;
	memcpy(&bytes[0], &header, sizeof(header));
	return bytes;
}


struct cut_case : table_row {
	size_t bytes; // of Corvane2k-sim.so that are kept
	bool withoutSectionTable;
};

// Cut inside the ELF header, inside the program header table, and inside the loadable
// segments, short of the section header table at the end of the file or without one.
const cut_case kCuts[] = {
	{{"InsideTheELFHeader"}, 40, false},
	{{"InsideTheProgramHeaders"}, 100, false},
	{{"InsideTheSegments"}, 20000, false},
	{{"InsideTheSegmentsWithoutSectionTable"}, 20000, true},
};

class TruncatedPluginTest : public testing::TestWithParam<cut_case> {};


TEST_P(TruncatedPluginTest, IsRefusedAsTooShortForItsHeaders)
{
	const cut_case& row = GetParam();
	std::string bytes = FirstBytes(CORVANE2K_SIM_PATH, row.bytes);
	TemporaryFile plugin(row.withoutSectionTable ? WithoutSectionTable(bytes) : bytes);

	ExpectRefused(RunHostOn(plugin.Path()), plugin.Path() + ": file too short for its ELF headers");
}


INSTANTIATE_TEST_SUITE_P(Cuts, TruncatedPluginTest, testing::ValuesIn(kCuts), RowName());


TEST(PluginFile, FIFOIsRefusedWithoutWaitingForAWriter)
{
	TemporaryFile name;
	unlink(name.Path().c_str());
	ASSERT_EQ(mkfifo(name.Path().c_str(), 0600), 0);

	ExpectRefused(RunHostOn(name.Path()), name.Path() + ": not a regular file");
}


TEST(PluginFile, FolderIsRefused)
{
	ExpectRefused(RunHostOn("/tmp/"), "/tmp/: not a regular file");
}

} // namespace
