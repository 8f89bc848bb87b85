// cardtool's tuning, reset and power-off options, run on the built-in simulated card: what
// the program prints, its exit status, and the tuner commands in the simulated card's trace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/CardtoolTexts.h"
#include "tests/shared_helpers/Program.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

const std::string kUsage = UsageText("cardtool-sim");
const std::string kPowerOffLines = PowerLines("0x0", "0x3");
const std::string kPowerOnLines = PowerLines("0x3", "0x0");
const char* const kTunerOff = "i2c 0xC2 write 00 00 81 00";

struct tuning_case : table_row {
	std::vector<std::string> arguments;
	int status;
	std::string out;
	std::string err;
	std::vector<std::string> i2c; // the trace's I2C lines
};

const tuning_case kTuningCases[] = {
	{"Radio94_1", {"-r", "94.1"}, 0, "", "", {"i2c 0xC2 write 08 75 8E 05"}},
	{"RadioLongForm", {"--radio", "94.1"}, 0, "", "", {"i2c 0xC2 write 08 75 8E 05"}},
	{"RadioTrailingTextIgnored", {"-r", "94.1abc"}, 0, "", "", {"i2c 0xC2 write 08 75 8E 05"}},
	{"RadioWordTunesToZero",
	 {"-r", "radio"},
	 0,
	 "",
	 "Radio frequency out of range\n"
	 "Must be 65 < freq < 108 [Mhz]. Passed in value was: 0.000000\n",
	 {"i2c 0xC2 write 02 94 8E 05"}},
	// Beyond single precision: an infinity, reported and not sent.
	{"RadioBeyondSinglePrecision",
	 {"-r", "1e300"},
	 0,
	 "",
	 "Radio frequency out of range\n"
	 "Must be 65 < freq < 108 [Mhz]. Passed in value was: inf\n",
	 {}},
	{"TV163_25", {"-t", "163.25"}, 0, "", "", {"i2c 0xC2 write 0D 08 8E 01"}},
	{"TVLongForm", {"--tv", "163.25"}, 0, "", "", {"i2c 0xC2 write 0D 08 8E 01"}},
	{"RadioWithoutFrequency", {"-r"}, 1, kUsage, "", {}},
	{"TVWithoutFrequency", {"--tv"}, 1, kUsage, "", {}},
	{"Reset", {"--reset"}, 0, "", kPowerOffLines + kPowerOnLines, {kTunerOff}},
	{"ResetShortForm", {"-X"}, 0, "", kPowerOffLines + kPowerOnLines, {kTunerOff}},
	{"Off", {"-O"}, 0, "", kPowerOffLines, {kTunerOff}},
	{"OffLongForm", {"--off"}, 0, "", kPowerOffLines, {kTunerOff}},
};

class TuningTest : public testing::TestWithParam<tuning_case> {};


std::vector<std::string>
LinesOfKind(const std::vector<std::string>& lines, const std::string& kind)
{
	std::vector<std::string> found;
	for (const std::string& line : lines) {
		if (line.compare(0, kind.size(), kind) == 0)
			found.push_back(line);
	}
	return found;
}


TEST_P(TuningTest, PrintsExitsAndTunesAsGiven)
{
	const tuning_case& row = GetParam();
	TemporaryFile trace;
	program_run run;
	run.arguments = row.arguments;
	run.environment = {"SAA713X_SIM_TRACE=" + trace.Path()};

	program_result result = RunProgram(CARDTOOL_SIM_PATH, run);

	ASSERT_TRUE(result.exited);
	EXPECT_EQ(result.status, row.status);
	EXPECT_EQ(result.out, row.out);
	EXPECT_EQ(result.err, row.err);
	EXPECT_EQ(LinesOfKind(trace.Lines(), "i2c "), row.i2c);
}


INSTANTIATE_TEST_SUITE_P(Options, TuningTest, testing::ValuesIn(kTuningCases), RowName());


TEST(PowerOffTest, LeavesTheChipInD3)
{
	TemporaryFile trace;
	program_run run;
	run.arguments = {"-O"};
	run.environment = {"SAA713X_SIM_TRACE=" + trace.Path()};

	program_result result = RunProgram(CARDTOOL_SIM_PATH, run);
	ASSERT_TRUE(result.exited);
	ASSERT_EQ(result.status, 0);

	// One write of the power state, to D3; no register access after it, the card's own
	// tear-down included: the chip would not decode it.
	std::vector<std::string> lines = trace.Lines();
	std::vector<std::string> powerWrites = LinesOfKind(lines, "driver SET_PCI_CONFIG");
	ASSERT_EQ(powerWrites.size(), 1u);
	EXPECT_NE(powerWrites[0].find(" 0x44/1 0x03 -> B_OK"), std::string::npos) << powerWrites[0];

	bool afterPowerOff = false;
	for (const std::string& line : lines) {
		if (afterPowerOff) {
			EXPECT_NE(line.compare(0, 5, "mmio "), 0) << line;
		}
		afterPowerOff = afterPowerOff || line == powerWrites[0];
	}
	EXPECT_EQ(lines.back(), "driver close");
}


// A card left in D3: every option finds it brought to D0 before its registers are set up, so
// no register access is lost, and prints what it prints on a card in D3; the power options
// report the state the card was found in.
struct d3_card_case : table_row {
	std::vector<std::string> arguments;
	std::string err;
	std::vector<std::string> i2c; // the trace's I2C lines
	std::string lastPowerWrite;   // the value of the last write of byte 0x44
};

const d3_card_case kD3CardCases[] = {
	{"On", {"--on"}, PowerLines("0x3", "0x0"), {}, "0x00"},
	{"Off", {"--off"}, PowerLines("0x3", "0x3"), {kTunerOff}, "0x03"},
	{"Reset", {"--reset"}, PowerLines("0x3", "0x3") + kPowerOnLines, {kTunerOff}, "0x00"},
	{"Radio", {"-r", "94.1"}, kPowerOnLines, {"i2c 0xC2 write 08 75 8E 05"}, "0x00"},
	{"UnknownOption", {"-x"}, kPowerOnLines, {}, "0x00"},
};

class D3CardTest : public testing::TestWithParam<d3_card_case> {};


TEST_P(D3CardTest, NoRegisterAccessIsLostAndThePowerLinesStay)
{
	const d3_card_case& row = GetParam();
	TemporaryFile card("pci 1131:7134 power 0x03\ni2c 0xC2 tuner\n");
	TemporaryFile trace;
	program_run run;
	run.arguments = row.arguments;
	run.environment = {"SAA713X_SIM_CARD=" + card.Path(), "SAA713X_SIM_TRACE=" + trace.Path()};

	program_result result = RunProgram(CARDTOOL_SIM_PATH, run);

	ASSERT_TRUE(result.exited);
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.out, "");
	EXPECT_EQ(result.err, row.err);
	std::vector<std::string> lines = trace.Lines();
	EXPECT_EQ(LinesOfKind(lines, "i2c "), row.i2c);
	for (const std::string& line : LinesOfKind(lines, "mmio "))
		EXPECT_EQ(line.find(" D3"), std::string::npos) << line;
	std::vector<std::string> powerWrites = LinesOfKind(lines, "driver SET_PCI_CONFIG");
	ASSERT_FALSE(powerWrites.empty());
	EXPECT_NE(powerWrites.back().find(" 0x44/1 " + row.lastPowerWrite + " -> B_OK"),
			  std::string::npos)
		<< powerWrites.back();
}


INSTANTIATE_TEST_SUITE_P(Options, D3CardTest, testing::ValuesIn(kD3CardCases), RowName());

} // namespace
