// The tool build's audio router: the line table, the raw line field read back, the GPIO step
// that ignores its input, and the mute flag.
#include <gtest/gtest.h>

#include <vector>

#include "registers/SAA713x_Registers.h"
#include "tests/both_builds/AudioFixture.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

// The presets with pins 13-15 set to 1 in the mode word and cleared in the status word.
const audio_write kModePinsSet = {REG_GPIO_MODE, 0x1234E678};
const audio_write kStatusPinsOff = {REG_GPIO_STATUS, 0x5A5A1A5A};

struct line_case : table_row {
	uint8 line;
	uint8 source;    // REG_AUDIO_SOURCE afterwards
	uint8 lineBit3;  // REG_AUDIO_LINE after its bit 3 is written
	uint8 audioLine; // REG_AUDIO_LINE afterwards
	uint8 readBack;  // GetAudioLine afterwards
};

// The presets keep bits 0-5 of the source (101010) and bits 4-7 of the line (0101).
const line_case kLineCases[] = {
	{"Line0", 0, 0xEA, 0x57, 0x52, 2},
	{"Line1", 1, 0xAA, 0x57, 0x50, 0},
	{"Line2", 2, 0xAA, 0x5F, 0x59, 1},
	{"Line3IsSilent", 3, 0x2A, 0x57, 0x50, 0},
	{"Line255IsSilent", 255, 0x2A, 0x57, 0x50, 0},
};

class ToolAudioLineTest : public AudioRouterTest, public testing::WithParamInterface<line_case> {};


TEST_P(ToolAudioLineTest, WritesTheTableAndLeavesThePins)
{
	const line_case& row = GetParam();
	const std::vector<audio_write> expected = {
		{REG_AUDIO_SOURCE, row.source},
		{REG_AUDIO_LINE, row.lineBit3},
		{REG_AUDIO_LINE, row.audioLine},
	};

	Audio().SetAudioLine(row.line);

	EXPECT_EQ(TakeWrites(), expected);
	EXPECT_EQ(Register(REG_GPIO_MODE, 32), kPresetGPIOMode);
	EXPECT_EQ(Register(REG_GPIO_STATUS, 32), kPresetGPIOStatus);
	EXPECT_EQ(Audio().GetAudioLine(), row.readBack);
}


INSTANTIATE_TEST_SUITE_P(Lines, ToolAudioLineTest, testing::ValuesIn(kLineCases), RowName());


TEST_F(AudioRouterTest, GetAudioLineAnswersTheRawFieldOneOrTwoOnly)
{
	const uint8 expected[8] = {0, 1, 2, 0, 0, 0, 0, 0};
	for (uint8 field = 0; field < 8; field++) {
		Card().Poke(REG_AUDIO_LINE, 8, 0xF8 | field);
		EXPECT_EQ(Audio().GetAudioLine(), expected[field]) << "line field " << int(field);
	}
}


TEST_F(AudioRouterTest, SetAudioInputIgnoresItsInputAndClearsThePins)
{
	const std::vector<audio_write> expected = {kModePinsSet, kStatusPinsOff};
	for (uint8 input : {0, 1, 2, 7}) {
		Card().Poke(REG_GPIO_STATUS, 32, kPresetGPIOStatus);
		Card().Log().Clear();

		Audio().SetAudioInput(input);

		EXPECT_EQ(TakeWrites(), expected) << "input " << int(input);
	}
	EXPECT_EQ(Register(REG_AUDIO_SOURCE, 8), kPresetAudioSource);
	EXPECT_EQ(Register(REG_AUDIO_LINE, 8), kPresetAudioLine);
}


TEST_F(AudioRouterTest, GetAudioInputIsZeroAndReadsNothing)
{
	EXPECT_EQ(Audio().GetAudioInput(), 0);
	EXPECT_EQ(AccessCount(), 0u);
}


TEST_F(AudioRouterTest, MuteWritesTheSilentSettingsOnlyWhenTheFlagChanges)
{
	const std::vector<audio_write> silent = {
		{REG_AUDIO_SOURCE, 0x2A}, {REG_AUDIO_LINE, 0x57}, {REG_AUDIO_LINE, 0x50}, kModePinsSet,
		kStatusPinsOff,
	};

	// A new router starts muted.
	EXPECT_TRUE(Audio().Mute(true));
	EXPECT_EQ(AccessCount(), 0u);

	// Un-muting has no earlier path to restore: it leaves the silent settings as well.
	EXPECT_FALSE(Audio().Mute(false));
	EXPECT_EQ(TakeWrites(), silent);
	EXPECT_FALSE(Audio().Mute(false));
	EXPECT_EQ(AccessCount(), 0u);

	Card().Poke(REG_AUDIO_SOURCE, 8, kPresetAudioSource);
	Card().Poke(REG_AUDIO_LINE, 8, kPresetAudioLine);
	Card().Poke(REG_GPIO_STATUS, 32, kPresetGPIOStatus);
	Card().Log().Clear();
	EXPECT_TRUE(Audio().Mute(true));
	EXPECT_EQ(TakeWrites(), silent);
	EXPECT_TRUE(Audio().Mute(true));
	EXPECT_EQ(AccessCount(), 0u);
}

} // namespace
