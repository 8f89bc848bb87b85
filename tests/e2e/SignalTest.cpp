// Signals sent to cardtool-sim while it runs: SIGINT, SIGTERM and SIGHUP end the remote-control
// test as Enter does; during another action a signal waits until the card is torn down.
#include <gtest/gtest.h>

#include <signal.h>

#include <ostream>
#include <string>
#include <vector>

#include "Program.h"
#include "Teardown.h"

namespace {

const char* const kBanner = "--== Remote Control's keys test ==--";
// The card's remote holds "Volume +" down, so a key line comes at every poll.
const char* const kHeldKeyCard = "pci 1131:7134\n"
								 "gpio 0x0A040000\n";

struct signal_case {
	const char* name;
	int number;
};

const signal_case kQuitSignals[] = {
	{"Interrupt", SIGINT},
	{"Terminate", SIGTERM},
	{"HangUp", SIGHUP},
};

void
PrintTo(const signal_case& row, std::ostream* stream)
{
	*stream << row.name;
}


class QuitSignalTest : public testing::TestWithParam<signal_case> {};


TEST_P(QuitSignalTest, EndsTheRemoteControlTestAsEnterDoes)
{
	TemporaryFile card(kHeldKeyCard);
	program_run run;
	run.arguments = {"-R"};
	run.environment = {"SAA713X_SIM_CARD=" + card.Path()};
	RunningProgram program(CARDTOOL_SIM_PATH, run);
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
						 [](const testing::TestParamInfo<signal_case>& info) {
							 return info.param.name;
						 });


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
