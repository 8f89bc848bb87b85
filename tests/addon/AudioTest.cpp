// The add-on build's audio router: line selection followed by the radio pattern on the
// audio-switch pins, whatever the input.
#include <gtest/gtest.h>

#include <vector>

#include "registers/SAA713x_Registers.h"
#include "tests/both_builds/AudioFixture.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

struct input_case : table_row {
	uint8 input;
	uint8 source;    // REG_AUDIO_SOURCE afterwards
	uint8 lineBit3;  // REG_AUDIO_LINE after its bit 3 is written
	uint8 audioLine; // REG_AUDIO_LINE afterwards
};

// The presets keep bits 0-5 of the source (101010) and bits 4-7 of the line (0101).
const input_case kInputCases[] = {
	{"Input0", 0, 0xEA, 0x57, 0x52},
	{"Input1", 1, 0xAA, 0x57, 0x50},
	{"Input2", 2, 0xAA, 0x5F, 0x59},
	{"Input3IsSilent", 3, 0x2A, 0x57, 0x50},
};

class AddOnAudioInputTest : public AudioRouterTest,
							public testing::WithParamInterface<input_case> {};


TEST_P(AddOnAudioInputTest, SelectsTheLineThenTheRadioPattern)
{
	const input_case& row = GetParam();
	// The mode word gets pins 13-15 as outputs, the status word the radio pattern 001.
	const std::vector<audio_write> expected = {
		{REG_AUDIO_SOURCE, row.source},  {REG_AUDIO_LINE, row.lineBit3},
		{REG_AUDIO_LINE, row.audioLine}, {REG_GPIO_MODE, 0x1234E678},
		{REG_GPIO_STATUS, 0x5A5A3A5A},
	};

	Audio().SetAudioInput(row.input);

	EXPECT_EQ(TakeWrites(), expected);
}


INSTANTIATE_TEST_SUITE_P(Inputs, AddOnAudioInputTest, testing::ValuesIn(kInputCases), RowName());


TEST_F(AudioRouterTest, GetAudioInputIsZeroAndReadsNothing)
{
	EXPECT_EQ(Audio().GetAudioInput(), 0);
	EXPECT_EQ(AccessCount(), 0u);
}

} // namespace
