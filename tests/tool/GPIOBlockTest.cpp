// The GPIO block of the tool build: each accessor's mask and shift, the status latch and the
// information dump.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

#include "registers/SAA713x_Registers.h"
#include "tests/both_builds/I2CBusFixture.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

// A setter's one write, from a register value preset before the call.
struct gpio_setter_case : table_row {
	// The register is named once and serves both for the preset and for the check, so a setter
	// that wrote a neighbouring register would fail.
	uint32 offset;
	uint8 before;
	std::function<void(SAA713xGPIO&)> call;
	// The whole byte, kept bits included, so a row shows both what the setter changes and what it
	// leaves alone.
	uint8 written;
};

// Most presets hold bits that a wrong mask would lose or let through. SetI2CStatus(9) on 0xCA
// gives 0x0A | 0x09 = 0x0B: the old status bits stay and the attribute in bits 6 and 7 goes.
// SetI2CAttrib(0x7F) on 0xB5 takes only 0x40 from its argument and keeps 0x35, which gives 0x75.
// SetI2CFreq moves bit 0 of its argument to bit 1, so 2 counts as 0 and 0xFF becomes 0xFD.
// EnableI2SOutput keeps nothing: 0xFE becomes 0x01.
const gpio_setter_case kSetterCases[] = {
	{"SetI2CStatusOrsIntoKeptStatus", REG_I2C_ATTR_STATUS, 0xCA,
	 [](SAA713xGPIO& layer) { layer.SetI2CStatus(9); }, 0x0B},
	{"SetI2CStatusEqualToStatusClearsAttribute", REG_I2C_ATTR_STATUS, 0xC9,
	 [](SAA713xGPIO& layer) { layer.SetI2CStatus(9); }, 0x09},
	{"SetI2CAttribTakesBits6And7", REG_I2C_ATTR_STATUS, 0xB5,
	 [](SAA713xGPIO& layer) { layer.SetI2CAttrib(0x7F); }, 0x75},
	{"SetI2CData", REG_I2C_DATA, 0x00, [](SAA713xGPIO& layer) { layer.SetI2CData(0xA5); }, 0xA5},
	{"SetI2CFreqTakesBit0Only", REG_I2C_CLOCK, 0xFF,
	 [](SAA713xGPIO& layer) { layer.SetI2CFreq(2); }, 0xFD},
	{"SetI2CFreqSetsBit1", REG_I2C_CLOCK, 0x00, [](SAA713xGPIO& layer) { layer.SetI2CFreq(1); },
	 0x02},
	{"SetI2CTimerKeepsBits4To7", REG_I2C_TIMER, 0xA0,
	 [](SAA713xGPIO& layer) { layer.SetI2CTimer(0x1F); }, 0xAF},
	{"TestModeSelect3SetsNoSelectBit", REG_TEST_MODE, 0xFF,
	 [](SAA713xGPIO& layer) { layer.TestModeSelect(3); }, 0xF8},
	{"TestModeSelect7SetsBit2Only", REG_TEST_MODE, 0x03,
	 [](SAA713xGPIO& layer) { layer.TestModeSelect(7); }, 0x04},
	{"TestModeEnabledSetsBit3", REG_TEST_MODE, 0x00,
	 [](SAA713xGPIO& layer) { layer.TestModeEnabled(true); }, 0x08},
	{"TestModeDisabledClearsBit3", REG_TEST_MODE, 0xFF,
	 [](SAA713xGPIO& layer) { layer.TestModeEnabled(false); }, 0xF7},
	{"TestModeSetsBits4To6AndClearsBit7", REG_TEST_MODE, 0x85,
	 [](SAA713xGPIO& layer) { layer.TestMode(0x0F); }, 0x75},
	{"EnableI2SOutputWritesOne", REG_I2S_OUTPUT, 0xFE,
	 [](SAA713xGPIO& layer) { layer.EnableI2SOutput(true); }, 0x01},
	{"DisableI2SOutputWritesZero", REG_I2S_OUTPUT, 0xFF,
	 [](SAA713xGPIO& layer) { layer.EnableI2SOutput(false); }, 0x00},
	{"PeriphericalResetWritesOne", REG_SPECIAL_MODE, 0x00,
	 [](SAA713xGPIO& layer) { layer.PeriphericalReset(true); }, 0x01},
};

// A getter's result for a register value.
struct gpio_getter_case : table_row {
	uint32 offset;
	uint8 value;
	// Returns uint32 for every getter, so the lambdas turn a bool answer into 1 or 0.
	std::function<uint32(SAA713xGPIO&)> call;
	uint32 result;
};

// The attribute comes back in place, the clock select does not: 0xCA gives an attribute of 0xC0,
// not 3, while 0x02 in the clock register gives 1. The same 0xCA gives status 10, its low four
// bits.
const gpio_getter_case kGetterCases[] = {
	{"I2CAttribStaysInBits6And7", REG_I2C_ATTR_STATUS, 0xCA,
	 [](SAA713xGPIO& layer) { return layer.GetI2CAttrib(); }, 0xC0},
	{"I2CStatusIsBits0To3", REG_I2C_ATTR_STATUS, 0xCA,
	 [](SAA713xGPIO& layer) { return layer.GetI2CStatus(); }, 10},
	{"I2CData", REG_I2C_DATA, 0x5A, [](SAA713xGPIO& layer) { return layer.GetI2CData(); }, 0x5A},
	{"I2CFreqSet", REG_I2C_CLOCK, 0x02, [](SAA713xGPIO& layer) { return layer.GetI2CFreq(); }, 1},
	{"I2CFreqClear", REG_I2C_CLOCK, 0xFD, [](SAA713xGPIO& layer) { return layer.GetI2CFreq(); }, 0},
	{"I2CTimer", REG_I2C_TIMER, 0xF5, [](SAA713xGPIO& layer) { return layer.GetI2CTimer(); }, 5},
	{"I2SOutputAnyNonzeroByte", REG_I2S_OUTPUT, 0x80,
	 [](SAA713xGPIO& layer) { return layer.IsI2SOutputEnabled() ? 1 : 0; }, 1},
	{"I2SOutputZero", REG_I2S_OUTPUT, 0x00,
	 [](SAA713xGPIO& layer) { return layer.IsI2SOutputEnabled() ? 1 : 0; }, 0},
};


} // namespace

class GPIOSetterTest : public I2CBusTest, public testing::WithParamInterface<gpio_setter_case> {};


TEST_P(GPIOSetterTest, WritesTheRegisterOnce)
{
	const gpio_setter_case& row = GetParam();
	SAA713xGPIO& layer = Registers();
	// The preset must come before the call, because setters that keep bits build their result from
	// it. It does not count as a write in the checks below.
	Card().Poke(row.offset, 8, row.before);

	row.call(layer);

	EXPECT_EQ(Card().WritesTo(row.offset), std::vector<uint32>{row.written});
	// Counts writes to all registers, which catches a stray write that the check of the one
	// register would miss.
	EXPECT_EQ(AllWrites(), 1u);
}


INSTANTIATE_TEST_SUITE_P(Accessors, GPIOSetterTest, testing::ValuesIn(kSetterCases), RowName());


class GPIOGetterTest : public I2CBusTest, public testing::WithParamInterface<gpio_getter_case> {};


TEST_P(GPIOGetterTest, ReadsTheRegisterWithoutWriting)
{
	const gpio_getter_case& row = GetParam();
	SAA713xGPIO& layer = Registers();
	Card().Poke(row.offset, 8, row.value);

	EXPECT_EQ(row.call(layer), row.result);
	// With false the reads are picked. One read means that the result comes from a single sample
	// of the register.
	EXPECT_EQ(Accesses(row.offset, false).size(), 1u);
	EXPECT_EQ(AllWrites(), 0u);
}


INSTANTIATE_TEST_SUITE_P(Accessors, GPIOGetterTest, testing::ValuesIn(kGetterCases), RowName());


TEST_F(I2CBusTest, EachStatusReadLatchesTheInputPinsAnew)
{
	SAA713xGPIO& layer = Registers();
	// The top byte of the mode word is what the rescan register shows: 0x15 here. Its set bits
	// prove that toggling 0x80 keeps the others.
	Card().Poke(REG_GPIO_MODE, 32, 0x15000000);
	// Each latch takes the next word, so the second value can only appear if the second call
	// latches again.
	Card().SetGPIOScript({0x00040011, 0x00800022}, false);

	EXPECT_EQ(layer.GetGPIOStatus(), 0x00040011u);
	EXPECT_EQ(layer.GetGPIOStatus(), 0x00800022u);

	// Clear, then set, the rescan bit, each in a cycle of its own, for every read.
	EXPECT_EQ(Card().WritesTo(REG_GPIO_RESCAN), (std::vector<uint32>{0x15, 0x95, 0x15, 0x95}));
	// Two reads per call: the clear and the set each read the register before they write it.
	EXPECT_EQ(Accesses(REG_GPIO_RESCAN, false).size(), 4u);
	EXPECT_EQ(Accesses(REG_GPIO_STATUS, false).size(), 2u);
}


TEST_F(I2CBusTest, DumpPrintsStatusAndModeOnStandardError)
{
	SAA713xGPIO& layer = Registers();
	// The top byte is zero here, so the latch writes 0x00 and then 0x80, and the printed mode
	// becomes 0x8000E000.
	Card().Poke(REG_GPIO_MODE, 32, 0x0000E000);
	Card().SetGPIOScript({0x00040000}, false);

	captured_output output = CaptureOutput([&] { layer.DumpGPIOInfo(); });

	// The latch leaves the rescan bit, the mode word's bit 31, set.
	EXPECT_EQ(output.err, "GPIO Status: 0x00040000.\n"
						  "GPIO Mode:   0x8000E000.\n");
	EXPECT_EQ(output.out, "");
	// A single clear and set pair: the whole dump latches the pins once.
	EXPECT_EQ(Card().WritesTo(REG_GPIO_RESCAN), (std::vector<uint32>{0x00, 0x80}));
}
