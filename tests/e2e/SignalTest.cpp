// Signals sent to cardtool-sim while it runs: SIGINT, SIGTERM and SIGHUP end the remote-control
// test as Enter does; during another action a signal waits until the card is torn down.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "tests/e2e/HeldKeyRun.h"
#include "tests/e2e/QuitSignalCases.h"
#include "tests/e2e/Teardown.h"
#include "tests/shared_helpers/Program.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

const char* const kBanner = "--== Remote Control's keys test ==--";

class QuitSignalTest : public testing::TestWithParam<signal_case> {};


TEST_P(QuitSignalTest, EndsTheRemoteControlTestAsEnterDoes)
{
	HeldKeyRun run;
	RunningProgram& program = run.Program();
	ASSERT_TRUE(program.WaitForOutput("[IR] Key"));

	program.Signal(GetParam().number);
	program_result result = program.Finish();

	ASSERT_TRUE(result.exited) << "ended by signal " << result.status;
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.err, "");
	std::vector<std::string> lines = SplitLines(result.out);
	ASSERT_GE(lines.size(), 5u);
	EXPECT_EQ(lines[0], kBanner);
	EXPECT_EQ(lines.back(), kBanner);
	EXPECT_EQ(LastLines(program.TraceLines()), TeardownLines());
}


INSTANTIATE_TEST_SUITE_P(RemoteControlSignals, QuitSignalTest, testing::ValuesIn(kQuitSignals),
						 RowName());


// Started under nohup, the program keeps SIGHUP ignored: key lines go on coming after it, and
// SIGTERM still ends the test.
TEST(RemoteControlSignals, HangUpIgnoredAtStartStaysIgnored)
{
	const char* const kKeyLine = "[IR] Key";
	HeldKeyRun run({SIGHUP});
	RunningProgram& program = run.Program();
	ASSERT_TRUE(program.WaitForOutput(kKeyLine));

	program.Signal(SIGHUP);
	// A signal that ends the test lets at most one more key line through.
	ASSERT_TRUE(program.WaitForOutput(kKeyLine, program.OutputCount(kKeyLine) + 3));
	program.Signal(SIGTERM);
	program_result result = program.Finish();

	ASSERT_TRUE(result.exited) << "ended by signal " << result.status;
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(SplitLines(result.out).back(), kBanner);
}


// The bus scan of -i on a stuck bus is a long run of register steps; SIGTERM is sent once it
// has begun. The program may also have finished by the time the signal arrives.
TEST(SignalDuringAnotherAction, WaitsUntilTheCardIsTornDown)
{
	TemporaryFile card("pci 1131:7134\n"
					   "i2c-busy-reads stuck\n");
	program_run run;
	run.arguments = {"-i"};
	run.environment = {"SAA713X_SIM_CARD=" + card.Path()};
	program_result undisturbed = RunProgram(CARDTOOL_SIM_PATH, run);
	ASSERT_TRUE(undisturbed.exited);
	RunningProgram program(CARDTOOL_SIM_PATH, run);
	ASSERT_TRUE(program.WaitForTraceLine("i2c "));

	program.Signal(SIGTERM);
	program_result result = program.Finish();

	EXPECT_TRUE(result.exited ? result.status == 0 : result.status == SIGTERM)
		<< (result.exited ? "exit status " : "signal ") << result.status;
	EXPECT_EQ(result.out, undisturbed.out);
	EXPECT_EQ(LastLines(program.TraceLines()), TeardownLines());
}

} // namespace
