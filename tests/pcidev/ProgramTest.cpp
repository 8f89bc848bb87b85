// saa713x-pcidev as a machine starts it: with a command that gets the other end of the socket
// on descriptor 3, and the lines and statuses it ends with.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "tests/shared_helpers/Program.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

const char* const kUsageStart = "Usage: saa713x-pcidev --fd N\n";

// printf escapes of a configuration read of 4 bytes at offset 0, and of an unknown command 9.
const char* const kVendorRead = "\\003\\0\\0\\0\\0\\0\\0\\0\\014\\0\\0\\0\\0\\0\\0\\0"
								"\\0\\0\\0\\0\\0\\0\\0\\0\\004\\0\\0\\0";
const char* const kUnknown = "\\011\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0";


program_result
RunServer(const std::vector<std::string>& arguments, const std::string& description = "")
{
	TemporaryFile card(description);
	program_run run;
	run.arguments = arguments;
	run.environment = {"SAA713X_SIM_CARD=" + (description.empty() ? "" : card.Path())};
	return RunProgram(SAA713X_PCIDEV_PATH, run);
}


program_result
RunCommand(const std::string& script, const std::string& description = "")
{
	return RunServer({"--", "sh", "-c", script}, description);
}


TEST(PCIDevProgramTest, AnswersAMachineOnTheCommandsDescriptor)
{
	program_result result = RunCommand(std::string("printf '") + kVendorRead +
									   "' >&3; head -c 24 <&3 | od -An -tx1 -v");
	EXPECT_EQ(result.out, " 01 00 00 00 00 00 00 00 08 00 00 00 00 00 00 00\n"
						  " 31 11 34 71 00 00 00 00\n");
	EXPECT_EQ(result.err, "");
	EXPECT_EQ(result.status, 0);
}


TEST(PCIDevProgramTest, AMalformedMessageEndsTheConnectionInOneLine)
{
	program_result result = RunCommand(std::string("printf '") + kUnknown + "' >&3; cat <&3");
	EXPECT_EQ(result.out, "");
	EXPECT_EQ(result.err, "saa713x-pcidev: ending the connection: unknown command 9\n");
	EXPECT_EQ(result.status, 1);
}


// The command learns which configuration byte restarts the card, so that nothing else has to
// know it.
TEST(PCIDevProgramTest, TellsTheCommandTheRestartByte)
{
	program_result result = RunCommand("echo \"$SAA713X_RESTART_BYTE\"");
	EXPECT_EQ(result.out, "252\n");
	EXPECT_EQ(result.status, 0);
}


// A command ended by a signal is said in a line: its status alone is the one this program's own
// death by that signal gives.
TEST(PCIDevProgramTest, EndsWithTheCommandsStatus)
{
	program_result exited = RunCommand("exit 5");
	EXPECT_EQ(exited.status, 5);
	EXPECT_EQ(exited.err, "");
	program_result killed = RunCommand("ulimit -c 0; kill -SEGV $$");
	EXPECT_EQ(killed.status, 128 + 11);
	EXPECT_EQ(killed.err,
			  "saa713x-pcidev: the command (sh) was ended by signal 11 (Segmentation fault)\n");
}


// A process that the command leaves behind holds the socket's other end: the server still ends
// with the command, and the process is ended here.
TEST(PCIDevProgramTest, EndsWhenTheCommandEndsThoughAProcessItStartedHoldsTheSocket)
{
	TemporaryFile left;
	program_result result = RunCommand("(sleep 60 & echo $! >" + left.Path() + "); exit 0");
	std::string pid = left.Contents();
	if (!pid.empty())
		kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);

	EXPECT_FALSE(result.timed_out);
	EXPECT_EQ(result.err, "");
	EXPECT_EQ(result.status, 0);
	EXPECT_FALSE(pid.empty());
}


struct refusal_row : table_row {
	const char* description;
	const char* err;
};

class PCIDevRefusalTest : public ::testing::TestWithParam<refusal_row> {};

TEST_P(PCIDevRefusalTest, SaysWhyAndEndsWithStatus2)
{
	program_result result = RunCommand("exit 0", GetParam().description);
	EXPECT_EQ(result.out, "");
	EXPECT_NE(result.err.find(GetParam().err), std::string::npos) << result.err;
	EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
	EXPECT_EQ(result.status, 2);
}

INSTANTIATE_TEST_SUITE_P(
	Descriptions, PCIDevRefusalTest,
	::testing::Values(
		refusal_row{{"NoSAA713xFunction"},
					"pci 8086:1229\n",
					"saa713x-pcidev: the card has no SAA713x function to serve\n"},
		refusal_row{{"BaseRegisterNotAPowerOfTwo"},
					"pci 1131:7134 bar0 0xE0000000 0x300\n",
					"saa713x-pcidev: base register 0 of 0x300 bytes cannot be a PCI base "
					"register (a power of two from 16 on)\n"},
		refusal_row{{"BadLine"}, "pci 1131:7134 colour blue\n", "SAA713X_SIM_CARD: "}),
	RowName());


struct usage_row : table_row {
	std::vector<std::string> arguments;
	int status;
	const char* out_start;
	const char* err_start;
};

class PCIDevUsageTest : public ::testing::TestWithParam<usage_row> {};

TEST_P(PCIDevUsageTest, PrintsAndEndsWithItsStatus)
{
	const usage_row& row = GetParam();
	program_result result = RunServer(row.arguments);
	EXPECT_EQ(result.out.compare(0, strlen(row.out_start), row.out_start), 0) << result.out;
	EXPECT_EQ(result.err.compare(0, strlen(row.err_start), row.err_start), 0) << result.err;
	EXPECT_EQ(result.status, row.status);
}

INSTANTIATE_TEST_SUITE_P(
	Arguments, PCIDevUsageTest,
	::testing::Values(
		usage_row{{"Version"}, {"--version"}, 0, "saa713x-pcidev 1.0\n", ""},
		usage_row{{"Help"}, {"--help"}, 0, kUsageStart, ""},
		usage_row{{"NoArgument"}, {}, 3, "", "saa713x-pcidev: give either --fd N or -- COMMAND\n"},
		usage_row{
			{"FdWithoutNumber"}, {"--fd", "x"}, 3, "", "saa713x-pcidev: unknown argument '--fd'\n"},
		usage_row{{"Unknown"}, {"-x"}, 3, "", "saa713x-pcidev: unknown argument '-x'\n"}),
	RowName());

} // namespace
