// cardtool's command line, run end to end: cardtool-sim started as a user starts it, on card
// description files, with both streams and the exit status compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/CardtoolTexts.h"
#include "tests/shared_helpers/Program.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

const char* const kFailureLine = "Failed to initialize SAA713x card. Quitting now.\n";
const int kFailureStatus = 255; // main returns -1

std::vector<std::string>
FirstLines(const std::string& text, size_t count)
{
	std::vector<std::string> lines = SplitLines(text);
	if (lines.size() > count)
		lines.resize(count);
	return lines;
}


// A run of cardtool-sim on a card description, with the simulated card's trace.
struct sim_run {
	program_result result;
	std::vector<std::string> trace;
};


sim_run
RunCardToolWith(const std::string& description, const program_run& base)
{
	TemporaryFile card(description);
	TemporaryFile trace;
	program_run run = base;
	run.environment.push_back("SAA713X_SIM_TRACE=" + trace.Path());
	if (!description.empty())
		run.environment.push_back("SAA713X_SIM_CARD=" + card.Path());

	sim_run done;
	done.result = RunProgram(CARDTOOL_SIM_PATH, run);
	done.trace = trace.Lines();
	return done;
}


sim_run
RunCardTool(const std::string& description, const std::vector<std::string>& arguments)
{
	program_run run;
	run.arguments = arguments;
	return RunCardToolWith(description, run);
}


bool
HasDriverLine(const std::vector<std::string>& trace)
{
	for (const std::string& line : trace) {
		if (line.compare(0, 7, "driver ") == 0)
			return true;
	}
	return false;
}

// #pragma mark - Usage


struct usage_case : table_row {
	bool noArgumentVector;
	const char* invocationPath; // empty: the program's path
	std::vector<std::string> arguments;
	const char* progName;
};

const usage_case kUsageCases[] = {
	{"NoArgument", false, "", {}, "cardtool-sim"},
	{"ShortHelp", false, "", {"-h"}, "cardtool-sim"},
	{"LongHelp", false, "", {"--help"}, "cardtool-sim"},
	{"HelpFirstOfSeveral", false, "", {"--help", "-i"}, "cardtool-sim"},
	{"PathWithoutSlash", false, "ct", {"-h"}, "ct"},
	{"NoArgumentVector", true, "", {}, "cardtool"},
};

class UsageTest : public testing::TestWithParam<usage_case> {};


TEST_P(UsageTest, PrintsTheUsageAndExitsOneWithoutTheDriver)
{
	const usage_case& row = GetParam();
	program_run run;
	run.no_argument_vector = row.noArgumentVector;
	run.invocation_path = row.invocationPath;
	run.arguments = row.arguments;

	sim_run done = RunCardToolWith("", run);

	ASSERT_TRUE(done.result.exited);
	EXPECT_EQ(1, done.result.status);
	EXPECT_EQ(UsageText(row.progName), done.result.out);
	EXPECT_EQ("", done.result.err);
	EXPECT_FALSE(HasDriverLine(done.trace));
}


INSTANTIATE_TEST_SUITE_P(CommandLine, UsageTest, testing::ValuesIn(kUsageCases), RowName());

// #pragma mark - Power and information


TEST(CommandLineTest, InfoOnACardInD3PowersItOnFirst)
{
	const char* const kCard = "pci 1131:7134 subsystem 1131:2001 revision 1 power 0x03\n";
	const std::vector<std::string> identity = {"Found a 0x7134 device.", "RevisionID:  0x0001",
											   "SubVendorID: 0x1131", "SubDeviceID: 0x2001"};
	const std::vector<std::vector<std::string>> runs = {{"-i"}, {"--info"}, {"-i", "--help"}};

	for (const std::vector<std::string>& arguments : runs) {
		SCOPED_TRACE(arguments[0] + (arguments.size() > 1 ? " " + arguments[1] : ""));
		sim_run done = RunCardTool(kCard, arguments);

		ASSERT_TRUE(done.result.exited);
		EXPECT_EQ(0, done.result.status);
		EXPECT_EQ(SplitLines(PowerLines("0x3", "0x0")), FirstLines(done.result.err, 3));
		EXPECT_EQ(identity, FirstLines(done.result.out, 4));
	}
}


TEST(CommandLineTest, OnPrintsThreeLinesEvenOnACardInD0)
{
	for (const char* option : {"--on", "-o"}) {
		SCOPED_TRACE(option);
		sim_run done = RunCardTool("pci 1131:7134 power 0x00\n", {option});

		ASSERT_TRUE(done.result.exited);
		EXPECT_EQ(0, done.result.status);
		EXPECT_EQ("", done.result.out);
		EXPECT_EQ(PowerLines("0x0", "0x0"), done.result.err);
		ASSERT_FALSE(done.trace.empty());
		EXPECT_EQ("driver close", done.trace.back());
	}
}


// A power-management byte that cannot be read is not a state, and is never taken for D0: every
// action says so in one line, writes no state, sends nothing on the bus, tears the card down and
// ends with status 2. The card of the description is in D3 and decodes nothing: --off and
// --reset, whose off command reads the bus master's status first, say that it does not answer.
struct unread_case : table_row {
	std::vector<std::string> arguments;
	const char* err;
};

const char* const kPMStateUnread = "Failed to read the PM State (PCI configuration byte 0x44).\n";
const char* const kNoAnswerUnread =
	"The card does not answer (its registers read all ones), and "
	"its power state cannot be read (PCI configuration byte 0x44).\n";

const unread_case kUnreadCases[] = {
	{{"On"}, {"--on"}, kPMStateUnread},           {{"OnShort"}, {"-o"}, kPMStateUnread},
	{{"Info"}, {"--info"}, kPMStateUnread},       {{"Radio"}, {"-r", "94.1"}, kPMStateUnread},
	{{"TV"}, {"--tv", "163.25"}, kPMStateUnread}, {{"RemoteControl"}, {"-R"}, kPMStateUnread},
	{{"Off"}, {"--off"}, kNoAnswerUnread},        {{"OffShort"}, {"-O"}, kNoAnswerUnread},
	{{"Reset"}, {"--reset"}, kNoAnswerUnread},    {{"ResetShort"}, {"-X"}, kNoAnswerUnread},
};

class UnreadPowerStateTest : public testing::TestWithParam<unread_case> {};


TEST_P(UnreadPowerStateTest, EndsWithOneLineAndStatus2)
{
	const unread_case& row = GetParam();
	sim_run done =
		RunCardTool("pci 1131:7134 power 0x03\ni2c 0xC2 tuner\nfault config-read\n", row.arguments);

	ASSERT_TRUE(done.result.exited);
	EXPECT_EQ(2, done.result.status);
	EXPECT_EQ("", done.result.out);
	EXPECT_EQ(row.err, done.result.err);
	for (const std::string& line : done.trace) {
		EXPECT_EQ(std::string::npos, line.find("SET_PCI_CONFIG")) << line;
		EXPECT_NE(0u, line.find("i2c ")) << line;
	}
	ASSERT_FALSE(done.trace.empty());
	EXPECT_EQ("driver close", done.trace.back());
}


INSTANTIATE_TEST_SUITE_P(Actions, UnreadPowerStateTest, testing::ValuesIn(kUnreadCases), RowName());


// A refused write of the power byte whose byte reads back D0 (its state bits were D0 already)
// lets the action run: the tuner gets its command and cardtool ends with status 0.
TEST(CommandLineTest, ActionRunsWhenARefusedWriteReadsBackD0)
{
	sim_run done = RunCardTool("pci 1131:7134 power 0x08\ni2c 0xC2 tuner\nfault config-write\n",
							   {"-r", "94.1"});

	ASSERT_TRUE(done.result.exited);
	EXPECT_EQ(0, done.result.status);
	EXPECT_EQ("PM State = 0x8\n"
			  "Failed to write the PM State (PCI configuration byte 0x44).\n"
			  "PM State is now = 0x8\n"
			  "And PM Data is now = 0x0\n",
			  done.result.err);
	EXPECT_NE(std::find(done.trace.begin(), done.trace.end(), "i2c 0xC2 write 08 75 8E 05"),
			  done.trace.end());
}


// A card found in D3 that cannot be brought to D0 says so before the failure line.
TEST(CommandLineTest, CardThatCannotLeaveD3SaysSo)
{
	sim_run done = RunCardTool("pci 1131:7134 power 0x03\nfault config-write\n", {"-i"});

	ASSERT_TRUE(done.result.exited);
	EXPECT_EQ(kFailureStatus, done.result.status);
	EXPECT_EQ("", done.result.out);
	EXPECT_EQ(std::string("The card is in power state D3 and cannot be brought to D0: its PM State "
						  "(PCI configuration byte 0x44) cannot be written.\n") +
				  kFailureLine,
			  done.result.err);
}


// A power-management byte the driver refuses to write is no switch: the power actions say so
// between the lines, whose byte read back shows the card unchanged, tear the card down and
// end with status 2; --reset stops after its switch to D3.
TEST(CommandLineTest, PowerActionsFailOnARefusedWrite)
{
	const std::string lines = "PM State = 0x0\n"
							  "Failed to write the PM State (PCI configuration byte 0x44).\n"
							  "PM State is now = 0x0\n"
							  "And PM Data is now = 0x0\n";
	for (const char* option : {"--on", "--off", "--reset"}) {
		SCOPED_TRACE(option);
		sim_run done = RunCardTool("pci 1131:7134\nfault config-write\n", {option});

		ASSERT_TRUE(done.result.exited);
		EXPECT_EQ(2, done.result.status);
		EXPECT_EQ("", done.result.out);
		EXPECT_EQ(lines, done.result.err);
		ASSERT_FALSE(done.trace.empty());
		EXPECT_EQ("driver close", done.trace.back());
	}
}


struct unrecognised_case : table_row {
	const char* argument;
	const char* power; // configuration byte 0x44 at start
	std::string err;
};

const unrecognised_case kUnrecognisedCases[] = {
	{"LowerCaseLetter", "-x", "0x03", PowerLines("0x3", "0x0")},
	{"CapitalisedLongForm", "--INFO", "0x03", PowerLines("0x3", "0x0")},
	{"LongFormWithValue", "--info=1", "0x03", PowerLines("0x3", "0x0")},
	{"ShortFormWithText", "-ifoo", "0x03", PowerLines("0x3", "0x0")},
	{"CardAlreadyInD0", "-x", "0x00", ""},
	{"WholePowerByteCompared", "-x", "0x08", PowerLines("0x8", "0x8")},
};

class UnrecognisedOptionTest : public testing::TestWithParam<unrecognised_case> {};


TEST_P(UnrecognisedOptionTest, OnlyPowersTheCardOn)
{
	const unrecognised_case& row = GetParam();
	sim_run done =
		RunCardTool(std::string("pci 1131:7134 power ") + row.power + "\n", {row.argument});

	ASSERT_TRUE(done.result.exited);
	EXPECT_EQ(0, done.result.status);
	EXPECT_EQ("", done.result.out);
	EXPECT_EQ(row.err, done.result.err);
}


INSTANTIATE_TEST_SUITE_P(CommandLine, UnrecognisedOptionTest, testing::ValuesIn(kUnrecognisedCases),
						 RowName());

// #pragma mark - The card gate


struct gate_case : table_row {
	const char* description;
	std::string err;
};

const gate_case kGateCases[] = {
	{"NoDriver", "pci 1131:7134\nfault open ENOENT\n", kFailureLine},
	{"NoSupportedChip", "pci 10de:7134\npci 1131:7000\n", kFailureLine},
	{"MapFails", "pci 1131:7134\nfault map\n",
	 std::string(">>> PCIDriver Failed to map memory: SAA713x_Registers.\n") + kFailureLine},
};

class CardGateTest : public testing::TestWithParam<gate_case> {};


TEST_P(CardGateTest, ACardThatDidNotComeUpGivesTheFailureLineAndMinusOne)
{
	sim_run done = RunCardTool(GetParam().description, {"-i"});

	ASSERT_TRUE(done.result.exited);
	EXPECT_EQ(kFailureStatus, done.result.status);
	EXPECT_EQ("", done.result.out);
	EXPECT_EQ(GetParam().err, done.result.err);
}


INSTANTIATE_TEST_SUITE_P(CommandLine, CardGateTest, testing::ValuesIn(kGateCases), RowName());

} // namespace
