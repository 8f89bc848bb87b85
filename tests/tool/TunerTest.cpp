// The tool build's tuner operations: the command the tuner receives for each frequency with
// the range lines, and the order and final state of the audio, GPIO and tuner steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../common/TunerFixture.h"

namespace {

std::string
RangeLines(tuner_call call, const char* hertz)
{
	if (call == TUNE_FM) {
		return std::string("Radio frequency out of range\n"
						   "Must be 65 < freq < 108 [Mhz]. Passed in value was: ") +
			   hertz + "\n";
	}
	return std::string("TV frequency out of range\n"
					   "Must be 44 < freq < 900 [Mhz]. Passed in value was: ") +
		   hertz + "\n";
}


using ToolTunerCommandTest = TunerTableTest<tuner_case>;


TEST_P(ToolTunerCommandTest, SendsTheCommandAndReportsTheRange)
{
	const tuner_case& row = GetParam();
	ASSERT_NO_FATAL_FAILURE(CreateCard());

	std::string err = Run(row.call, row.frequency);

	std::vector<std::vector<uint8>> expected;
	if (!row.tool.command.empty())
		expected.push_back(row.tool.command);
	EXPECT_EQ(Card().TunerCommands(), expected);
	EXPECT_EQ(err, row.tool.rangeLines ? RangeLines(row.call, row.hertz) : "");
}


INSTANTIATE_TEST_SUITE_P(Commands, ToolTunerCommandTest, testing::ValuesIn(kTunerCases),
						 [](const testing::TestParamInfo<tuner_case>& info) {
							 return info.param.name;
						 });


struct route_case {
	const char* name;
	tuner_call call;
	float frequency;
	std::vector<std::string> steps;
	uint32 status; // REG_GPIO_STATUS afterwards
	uint8 source;  // REG_AUDIO_SOURCE afterwards
	uint8 line;    // REG_AUDIO_LINE afterwards
};

// From the presets; every call leaves pins 13-15 set in the mode word (0x1234E678).
const route_case kRouteCases[] = {
	{"Radio",
	 TUNE_FM,
	 94.1f,
	 {"i2c 0xC2", "pins 000", "source 2", "pins 001"},
	 0x5A5A3A5A,
	 0xAA,
	 0x59},
	{"TV",
	 TUNE_TV,
	 163.25f,
	 {"pins 100", "i2c 0xC2", "pins 000", "source 2", "pins 000"},
	 0x5A5A1A5A,
	 0xAA,
	 0x59},
	{"Off",
	 TURN_OFF,
	 0.0f,
	 {"pins 000", "i2c 0xC2"},
	 0x5A5A1A5A,
	 kPresetAudioSource,
	 kPresetAudioLine},
};

using ToolTunerRouteTest = TunerTableTest<route_case>;


TEST_P(ToolTunerRouteTest, RunsTheStepsInOrderAndKeepsTheOtherBits)
{
	const route_case& row = GetParam();
	ASSERT_NO_FATAL_FAILURE(CreateCard());
	PresetAudioRegisters(Card());

	Run(row.call, row.frequency);

	EXPECT_EQ(Steps(), row.steps);
	EXPECT_EQ(Card().Peek(REG_GPIO_STATUS, 32), row.status);
	EXPECT_EQ(Card().Peek(REG_GPIO_MODE, 32), 0x1234E678u);
	EXPECT_EQ(Card().Peek(REG_AUDIO_SOURCE, 8), row.source);
	EXPECT_EQ(Card().Peek(REG_AUDIO_LINE, 8), row.line);
}


INSTANTIATE_TEST_SUITE_P(Routes, ToolTunerRouteTest, testing::ValuesIn(kRouteCases),
						 [](const testing::TestParamInfo<route_case>& info) {
							 return info.param.name;
						 });


TEST_F(TunerTest, ABusFailureIsNotReportedAndTheAudioStepsStillRun)
{
	ASSERT_NO_FATAL_FAILURE(CreateCard());
	PresetAudioRegisters(Card());
	Card().SetI2CFault(0xC2, kStatusNoDevice);

	std::string err = Run(TUNE_FM, 94.1f);

	EXPECT_EQ(err, "");
	EXPECT_TRUE(Card().TunerCommands().empty());
	EXPECT_EQ(Steps(), (std::vector<std::string>{"i2c 0xC2", "pins 000", "source 2", "pins 001"}));
	EXPECT_EQ(Card().Peek(REG_GPIO_STATUS, 32), 0x5A5A3A5Au);
}

} // namespace
