// tunecast-host interrupted during a scan, which takes ten seconds with the default settling
// time: a quit signal or a pipe nobody reads any longer ends the scan at its next step, the
// add-on is deleted, and the host ends as the signal would have ended it.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/QuitSignalCases.h"
#include "tests/e2e/Teardown.h"
#include "tests/shared_helpers/Program.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

const char* const kQuery = "IsSignalPresent(): ";
const char* const kTunerCommand = "i2c 0xC2 write ";

// A whole scan tunes 205 steps; one stopped at its next step tunes a few.
const long kFewSteps = 50;


long
TunerCommands(const std::vector<std::string>& trace)
{
	return std::count_if(trace.begin(), trace.end(),
						 [](const std::string& line) { return line.rfind(kTunerCommand, 0) == 0; });
}


program_run
ScanRun()
{
	program_run run;
	run.arguments = {CORVANE2K_SIM_PATH, "scan", "frequency"};
	return run;
}


class HostQuitSignalTest : public testing::TestWithParam<signal_case> {};


TEST_P(HostQuitSignalTest, StopsTheScanDeletesTheAddOnAndEndsByTheSignal)
{
	RunningProgram program(TUNECAST_HOST_PATH, ScanRun());
	ASSERT_TRUE(program.WaitForOutput(kQuery));

	program.Signal(GetParam().number);
	program_result result = program.Finish();

	EXPECT_FALSE(result.exited) << "exit status " << result.status;
	EXPECT_EQ(result.status, GetParam().number);
	EXPECT_EQ(result.out.find("scan: "), std::string::npos) << result.out;
	EXPECT_EQ(result.out.find("frequency: "), std::string::npos) << result.out;
	std::vector<std::string> trace = program.TraceLines();
	EXPECT_LT(TunerCommands(trace), kFewSteps);
	EXPECT_EQ(LastLines(trace), TeardownLines());
}


INSTANTIATE_TEST_SUITE_P(HostSignals, HostQuitSignalTest, testing::ValuesIn(kQuitSignals),
						 RowName());


// Started under nohup, the host keeps SIGHUP ignored: the scan goes on to its end.
TEST(HostSignals, HangUpIgnoredAtStartStaysIgnored)
{
	program_run run = ScanRun();
	run.arguments = {"--settle", "5", CORVANE2K_SIM_PATH, "scan=94:96:0.1"};
	run.ignored_signals = {SIGHUP};
	RunningProgram program(TUNECAST_HOST_PATH, run);
	ASSERT_TRUE(program.WaitForOutput(kQuery));

	program.Signal(SIGHUP);
	program_result result = program.Finish();

	ASSERT_TRUE(result.exited) << "ended by signal " << result.status;
	EXPECT_EQ(result.status, 0);
	EXPECT_NE(result.out.find("scan: 1 stations between 94.00 and 96.00 MHz\n"), std::string::npos)
		<< result.out;
}


// A quit signal taken on a thread of the add-on's own is seen by the host's thread, as the
// handler's note is an atomic: ThreadSanitizer ends a racy run with status 66 instead.
TEST(HostSignals, TakenOnAnAddOnThreadEndsTheRun)
{
	program_run run;
	run.arguments = {TUNECAST_SIGNALLING_ADDON_PATH, "open", "is-opened"};
	program_result result = RunProgram(TUNECAST_HOST_PATH, run);

	EXPECT_FALSE(result.exited) << "exit status " << result.status << "\n" << result.err;
	EXPECT_EQ(result.status, SIGTERM);
	EXPECT_EQ(result.out, "");
}


TEST(HostClosedPipe, EndsTheScanAtItsNextStep)
{
	RunningProgram program(TUNECAST_HOST_PATH, ScanRun());
	ASSERT_TRUE(program.WaitForOutput(kQuery));

	program.CloseOutput();
	program_result result = program.Finish();

	ASSERT_TRUE(result.exited) << "ended by signal " << result.status;
	EXPECT_EQ(result.status, 1);
	std::vector<std::string> err = SplitLines(result.err);
	ASSERT_FALSE(err.empty());
	EXPECT_EQ(err.back(), "tunecast-host: write error: Broken pipe");
	std::vector<std::string> trace = program.TraceLines();
	EXPECT_LT(TunerCommands(trace), kFewSteps);
	EXPECT_EQ(LastLines(trace), TeardownLines());
}

} // namespace
