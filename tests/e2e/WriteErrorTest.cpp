// Output that cannot be written, end to end: cardtool-sim and tunecast-host on /dev/full, on a
// closed descriptor and on a pipe nobody reads still destroy the card, then say so on the
// standard error stream and exit with status 1.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/e2e/HeldKeyRun.h"
#include "tests/e2e/Teardown.h"
#include "tests/shared_helpers/Program.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

struct writer_case : table_row {
	const char* path;
	std::vector<std::string> arguments;
	const char* errorPrefix; // the standard error stream's lines before the write error
	const char* program;     // the name the write error line starts with
	bool card;               // whether the run brings a card up
};

const writer_case kWriters[] = {
	// The tool build's GPIO dump goes to the standard error stream.
	{{"Info"},
	 CARDTOOL_SIM_PATH,
	 {"-i"},
	 "GPIO Status: 0x00000000.\nGPIO Mode:   0x80000000.\n",
	 "cardtool-sim",
	 true},
	{{"RemoteControl"}, CARDTOOL_SIM_PATH, {"-R"}, "", "cardtool-sim", true},
	{{"Usage"}, CARDTOOL_SIM_PATH, {"-h"}, "", "cardtool-sim", false},
	{{"Host"},
	 TUNECAST_HOST_PATH,
	 {CORVANE2K_SIM_PATH, "version", "init-check"},
	 ">>> PCIDriver Opened.\n"
	 ">>> PCIDriver Mapped Memory: SAA713x_Registers.\n"
	 "<<< PCIDriver Unmapped Memory: SAA713x_Registers.\n"
	 "<<< PCIDriver closed.\n",
	 "tunecast-host",
	 true},
	{{"HostHelp"}, TUNECAST_HOST_PATH, {"--help"}, "", "tunecast-host", false},
};

struct output_case : table_row {
	program_output mode;
	const char* reason;
};

const output_case kOutputs[] = {
	{{"Full"}, OUTPUT_FULL, "No space left on device"},
	{{"Closed"}, OUTPUT_CLOSED, "Bad file descriptor"},
	{{"BrokenPipe"}, OUTPUT_BROKEN_PIPE, "Broken pipe"},
};

class WriteErrorTest : public testing::TestWithParam<std::tuple<writer_case, output_case>> {};


TEST_P(WriteErrorTest, DestroysTheCardThenReportsTheErrorWithStatusOne)
{
	const writer_case& writer = std::get<0>(GetParam());
	const output_case& output = std::get<1>(GetParam());
	TemporaryFile trace;
	program_run run;
	run.arguments = writer.arguments;
	run.environment = {"SAA713X_SIM_TRACE=" + trace.Path()};
	run.output_mode = output.mode;
	run.input = "\n";

	program_result result = RunProgram(writer.path, run);

	ASSERT_TRUE(result.exited) << "ended by signal " << result.status;
	EXPECT_EQ(result.status, 1);
	EXPECT_EQ(result.err, std::string(writer.errorPrefix) + writer.program +
							  ": write error: " + output.reason + "\n");
	std::vector<std::string> expected = writer.card ? TeardownLines() : std::vector<std::string>();
	EXPECT_EQ(LastLines(trace.Lines()), expected);
}


INSTANTIATE_TEST_SUITE_P(
	Outputs, WriteErrorTest,
	testing::Combine(testing::ValuesIn(kWriters), testing::ValuesIn(kOutputs)),
	[](const testing::TestParamInfo<std::tuple<writer_case, output_case>>& info) {
		return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
	});


// cardtool-sim -R | head -1: the reader goes away while keys are printed and Enter never
// comes; the next poll's write fails and ends the test.
TEST(RemoteControlWriteError, ReaderGoneEndsTheTest)
{
	HeldKeyRun run;
	RunningProgram& program = run.Program();
	ASSERT_TRUE(program.WaitForOutput("[IR] Key"));

	program.CloseOutput();
	program_result result = program.Finish();

	ASSERT_TRUE(result.exited) << "ended by signal " << result.status;
	EXPECT_FALSE(result.timed_out);
	EXPECT_EQ(result.status, 1);
	EXPECT_EQ(result.err, "cardtool-sim: write error: Broken pipe\n");
	EXPECT_EQ(LastLines(program.TraceLines()), TeardownLines());
}

} // namespace
