// The register window: the chip's register table, bad accesses, the accesses a function in D3
// does not decode, the reset of the move to D0, the GPIO latch and the trace lines of
// register accesses.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "chip/SimCard.h"
#include "tests/shared_helpers/SimCardFixture.h"
#include "tests/shared_helpers/TableRow.h"
#include "tests/sim/SimTestSupport.h"
#include "tests/sim/SimWindowFixture.h"

namespace {

class RegisterWindowTest : public MappedWindowTest {
protected:
	volatile uint32*
	Word(uint32 offset)
	{
		return reinterpret_cast<volatile uint32*>(fWindow + offset);
	}

	// Writes configuration byte 0x44 as a driver does.
	void
	SetPowerState(uint32 state)
	{
		pci_info info;
		ASSERT_EQ(fDriver.Info(0, &info), B_OK);
		ASSERT_EQ(fDriver.Config(DRIVER_SET_PCI_CONFIG, info, 0x44, 1, &state), B_OK);
	}
};

struct access_case : table_row {
	uint32 offset;
	int width;
	bool bad;
};

// Every register of the table at its own width is good; other widths and offsets are not.
const access_case kAccessCases[] = {
	{"AudioSource", 0x15B, 8, false},     {"AudioLine", 0x16E, 8, false},
	{"I2CAttrStatus", 0x180, 8, false},   {"I2CData", 0x181, 8, false},
	{"I2CClock", 0x182, 8, false},        {"I2CTimer", 0x183, 8, false},
	{"GPIOMode", 0x1B0, 32, false},       {"GPIORescan", 0x1B3, 8, false},
	{"GPIOStatus", 0x1B4, 32, false},     {"I2SOutput", 0x1C0, 8, false},
	{"SpecialMode", 0x1D0, 8, false},     {"TestMode", 0x1D1, 8, false},
	{"EnableCtrl", 0x2A8, 32, false},     {"Ctrl2C4", 0x2C4, 32, false},
	{"Ctrl2C8", 0x2C8, 32, false},        {"I2CAttrStatusAsWord", 0x180, 32, true},
	{"GPIOStatusAsByte", 0x1B4, 8, true}, {"GPIOModeLowByte", 0x1B0, 8, true},
	{"NextToI2CTimer", 0x184, 8, true},   {"EnableCtrlMisaligned", 0x2AC, 32, true},
	{"PastTheBar", 0x400, 8, true},       {"PastTheBarWord", 0x3FE, 32, true},
};

class AccessTableTest : public testing::TestWithParam<access_case> {};

} // namespace


TEST_P(AccessTableTest, ReadsAndWritesAreJudgedByTheTable)
{
	SimCardSession session;
	session.AllowBadAccesses();
	RawDriver driver;
	volatile uint8* window = driver.MapWindow();
	ASSERT_NE(window, nullptr);

	const access_case& access = GetParam();
	if (access.width == 8) {
		write_reg8(window + access.offset, 0);
		read_reg8(window + access.offset);
	} else {
		write_reg32(reinterpret_cast<volatile uint32*>(window + access.offset), 0);
		read_reg32(reinterpret_cast<volatile uint32*>(window + access.offset));
	}
	std::vector<sim_register_access> accesses = session.Card().Log().RegisterAccesses();
	ASSERT_EQ(accesses.size(), 2u);
	for (const sim_register_access& logged : accesses) {
		EXPECT_EQ(logged.offset, access.offset);
		EXPECT_EQ(logged.width, access.width);
		EXPECT_EQ(logged.bad, access.bad);
	}
	EXPECT_EQ(session.Card().Log().BadAccesses().size(), access.bad ? 2u : 0u);
}


INSTANTIATE_TEST_SUITE_P(RegisterWindow, AccessTableTest, testing::ValuesIn(kAccessCases),
						 RowName());


// A function in D3 decodes no memory access: reads answer all ones, writes are lost (the I2C
// bus master starts no step), and the trace marks each access.
TEST_F(RegisterWindowTest, AccessesInD3AreNotDecodedAndMarked)
{
	write_reg8(fWindow + 0x1D0, 1);
	SetPowerState(0x03);
	write_reg32(Word(0x2A8), 0xFF00);
	write_reg8(fWindow + 0x181, 0xC2);
	write_reg8(fWindow + 0x180, 0xC0);
	EXPECT_EQ(read_reg32(Word(0x2A8)), 0xFFFFFFFFu);
	EXPECT_EQ(read_reg8(fWindow + 0x1D0), 0xFFu);

	EXPECT_EQ(Card().Peek(0x2A8, 32), 0u);
	EXPECT_EQ(Card().Peek(0x1D0, 8), 1u);
	EXPECT_EQ(Card().Peek(0x181, 8), 0u);
	EXPECT_TRUE(Card().Log().I2CMessages().empty());
	std::vector<std::string> expected = {
		"mmio write 0x1D0/8 0x01 REG_SPECIAL_MODE",
		"mmio write 0x2A8/32 0x0000FF00 REG_ENABLE_CTRL D3 undecoded",
		"mmio write 0x181/8 0xC2 REG_I2C_DATA D3 undecoded",
		"mmio write 0x180/8 0xC0 REG_I2C_ATTR_STATUS D3 undecoded",
		"mmio read 0x2A8/32 0xFFFFFFFF REG_ENABLE_CTRL D3 undecoded",
		"mmio read 0x1D0/8 0xFF REG_SPECIAL_MODE D3 undecoded",
	};
	std::vector<std::string> mmio;
	for (const std::string& line : Card().Log().TraceLines()) {
		if (line.compare(0, 5, "mmio ") == 0)
			mmio.push_back(line);
	}
	EXPECT_EQ(mmio, expected);
}


TEST_F(RegisterWindowTest, TraceLinesNameTheRegister)
{
	AllowBadAccesses();
	write_reg8(fWindow + 0x182, 0x02);
	read_reg32(Word(0x1B4));
	write_reg8(fWindow + 0x184, 0x5A);
	read_reg8(fWindow + 0x184);

	std::vector<std::string> expected = {
		"mmio write 0x182/8 0x02 REG_I2C_CLOCK",
		"mmio read 0x1B4/32 0x00000000 REG_GPIO_STATUS",
		"mmio write 0x184/8 0x5A BAD",
		"mmio read 0x184/8 0x5A BAD",
	};
	EXPECT_EQ(Card().Log().TraceLines(), expected);
}


TEST_F(RegisterWindowTest, PokeAndPeekLeaveNoTrace)
{
	Card().Poke(0x180, 8, 0xCA);
	Card().Poke(0x1B4, 32, 0x12345678);
	EXPECT_EQ(read_reg8(fWindow + 0x180), 0xCA);
	EXPECT_EQ(read_reg32(Word(0x1B4)), 0x12345678u);
	EXPECT_EQ(Card().Peek(0x180, 8), 0xCAu);
	EXPECT_EQ(Card().Log().RegisterAccesses().size(), 2u);
}


TEST_F(RegisterWindowTest, WritesToKeepsTheOrder)
{
	write_reg32(Word(0x2A8), 0xFF00);
	write_reg32(Word(0x2C4), 0);
	write_reg32(Word(0x2A8), 1);
	write_reg32(Word(0x2A8), 0);
	EXPECT_EQ(Card().WritesTo(0x2A8), (std::vector<uint32>{0xFF00, 1, 0}));
}


// #pragma mark - GPIO latch


TEST_F(RegisterWindowTest, LatchSamplesTheNextWordAndTheLastRepeats)
{
	Card().SetGPIOScript({0x00040000, 0x0A040000}, false);
	EXPECT_EQ(Latch(fWindow), 0x00040000u);
	EXPECT_EQ(Latch(fWindow), 0x0A040000u);
	EXPECT_EQ(Latch(fWindow), 0x0A040000u);
}


TEST_F(RegisterWindowTest, LoopingScriptStartsOver)
{
	Card().SetGPIOScript({1, 2}, true);
	EXPECT_EQ(Latch(fWindow), 1u);
	EXPECT_EQ(Latch(fWindow), 2u);
	EXPECT_EQ(Latch(fWindow), 1u);
}


TEST_F(RegisterWindowTest, OnlyClearingThenSettingTheRescanBitLatches)
{
	Card().SetGPIOScript({0x11, 0x22, 0x33}, false);
	write_reg8(fWindow + REG_GPIO_RESCAN, 0x80); // from clear to set: latches 0x11
	write_reg8(fWindow + REG_GPIO_RESCAN, 0x80); // stays set: nothing
	EXPECT_EQ(read_reg32(Word(REG_GPIO_STATUS)), 0x11u);

	// The rescan bit is bit 31 of the mode word, so a word write can latch too.
	write_reg32(Word(REG_GPIO_MODE), 0x00000000);
	write_reg32(Word(REG_GPIO_MODE), 0x80000000);
	EXPECT_EQ(read_reg32(Word(REG_GPIO_STATUS)), 0x22u);
}


TEST_F(RegisterWindowTest, OutputPinsKeepTheirWrittenValue)
{
	Card().SetGPIOScript({0x0000FFFF}, false);
	write_reg32(Word(REG_GPIO_MODE), 0x0000E000);
	write_reg32(Word(REG_GPIO_STATUS), 0x00012000);
	EXPECT_EQ(Latch(fWindow), 0x00003FFFu);
}


TEST(DefaultCard, PressesRemoteKeysNowAndThen)
{
	SimCardSession session;
	RawDriver driver;
	volatile uint8* window = driver.MapWindow();
	ASSERT_NE(window, nullptr);

	const uint32 kKeyDown = 0x00040000;
	std::vector<uint32> keys;
	int firstKey = -1;
	for (int poll = 0; poll < 200; poll++) {
		uint32 pins = Latch(window);
		if ((pins & kKeyDown) == 0)
			continue;
		keys.push_back(pins);
		if (firstKey < 0)
			firstKey = poll;
	}
	// A key every 40 latches (two seconds at the remote-control test's 50 ms), the first one
	// within about a second; Volume + is bits 18, 25 and 27.
	EXPECT_EQ(keys.size(), 5u);
	EXPECT_GE(firstKey, 1);
	EXPECT_LE(firstKey, 40);
	EXPECT_EQ(keys[0], 0x0A040000u);
	EXPECT_EQ(keys[4], keys[0]);
}


TEST(SimCardSession, FailsTheTestOnABadAccess)
{
	EXPECT_NONFATAL_FAILURE(
		{
			SimCardSession session;
			RawDriver driver;
			volatile uint8* window = driver.MapWindow();
			ASSERT_NE(window, nullptr);
			read_reg32(reinterpret_cast<volatile uint32*>(window + 0x180));
		},
		"bad register access: read of 32 bits at offset 0x180");
}


// #pragma mark - The move from D3 to D0

struct power_move_case : table_row {
	const char* power;          // configuration byte 0x44 at start
	std::vector<uint32> states; // written to byte 0x44 in turn
	bool reset;
};

const power_move_case kPowerMoveCases[] = {
	{"D3ToD0Resets", "0x00", {0x03, 0x00}, true},
	{"NoSoftResetKeepsTheRegisters", "0x08", {0x03, 0x00}, false},
	{"D0ToD0KeepsThem", "0x00", {0x00}, false},
	{"D3AloneKeepsThem", "0x00", {0x03}, false},
};

class PowerMoveTest : public SimCardTest, public testing::WithParamInterface<power_move_case> {};


TEST_P(PowerMoveTest, TheMoveToD0ResetsTheChipUnlessNoSoftReset)
{
	const power_move_case& row = GetParam();
	UseDescription(std::string("pci 1131:7134 power ") + row.power + "\ni2c 0xC2 tuner\n");
	RawDriver driver;
	volatile uint8* window = driver.MapWindow();
	ASSERT_NE(window, nullptr);
	pci_info info;
	ASSERT_EQ(driver.Info(0, &info), B_OK);
	// Registers of the window, and the bus master left in an error.
	write_reg8(window + 0x182, 0x02);
	write_reg32(reinterpret_cast<volatile uint32*>(window + 0x2A8), 0xFF00);
	write_reg8(window + 0x181, 0x42);
	write_reg8(window + 0x180, 0xC0);
	read_reg8(window + 0x180);               // BUSY for one read
	ASSERT_EQ(Card().Peek(0x180, 8), 0xC9u); // START, NO_DEVICE

	for (uint32 state : row.states) {
		uint32 value = state;
		ASSERT_EQ(driver.Config(DRIVER_SET_PCI_CONFIG, info, 0x44, 1, &value), B_OK);
	}

	EXPECT_EQ(Card().Peek(0x182, 8), row.reset ? 0u : 0x02u);
	EXPECT_EQ(Card().Peek(0x2A8, 32), row.reset ? 0u : 0xFF00u);
	EXPECT_EQ(Card().Peek(0x181, 8), row.reset ? 0u : 0x42u);
	EXPECT_EQ(Card().Peek(0x180, 8), row.reset ? 0u : 0xC9u);
}


INSTANTIATE_TEST_SUITE_P(RegisterWindow, PowerMoveTest, testing::ValuesIn(kPowerMoveCases),
						 RowName());
