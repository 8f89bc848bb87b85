// The tool build's tuner operations: the command the tuner receives for each frequency with
// the range lines, and the order and final state of the audio, GPIO and tuner steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registers/SAA713x_Registers.h"
#include "tests/both_builds/TunerFixture.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

using ToolTunerCommandTest = TunerTableTest<tuner_case>;


TEST_P(ToolTunerCommandTest, SendsTheCommandAndReportsTheRange)
{
	ExpectCommandAndRangeLines(GetParam());
}


INSTANTIATE_TEST_SUITE_P(Commands, ToolTunerCommandTest, testing::ValuesIn(kTunerCases), RowName());


// From the presets.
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
	ExpectRoute(GetParam());
}


INSTANTIATE_TEST_SUITE_P(Routes, ToolTunerRouteTest, testing::ValuesIn(kRouteCases), RowName());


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
