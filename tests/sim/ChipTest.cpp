// A chip per PCI function: each SAA713x function has its own register file, I2C bus master and
// GPIO latch, and the lines of a card description go to the chip they belong to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip/SimCard.h"
#include "kernel/sim/SimDeviceSelection.h"
#include "tests/shared_helpers/CapturedOutput.h"
#include "tests/shared_helpers/SimCardFixture.h"
#include "tests/shared_helpers/TableRow.h"
#include "tests/sim/SimTestSupport.h"

namespace {

const char* const kAreaNames[] = {"window 0", "window 1", "window 2", "window 3"};

// A card from a description with every device's window mapped, each under a name of its own.
class ChipTest : public testing::Test {
protected:
	void
	Describe(const std::string& text)
	{
		fSession.UseDescription(text);
		fDriver.reset(new RawDriver);
		for (int32 index = 0; index < fSession.Card().PCIDeviceCount(); index++) {
			fWindows.push_back(fDriver->MapWindow(index, kAreaNames[index]));
			ASSERT_NE(fWindows.back(), nullptr) << "device " << index;
		}
	}

	// The status of a start step to address on the bus master of a device.
	uint8
	Start(int device, uint8 address)
	{
		uint8 status = Step(fWindows[device], ATTR_START, address);
		Step(fWindows[device], ATTR_STOP);
		return status;
	}

	SimCardSession fSession;
	std::unique_ptr<RawDriver> fDriver;
	std::vector<volatile uint8*> fWindows;
};

} // namespace


TEST_F(ChipTest, TwoChipsHaveRegistersBusesAndLatchesOfTheirOwn)
{
	Describe("pci 1131:7134\n"
			 "i2c 0xC2 tuner\n"
			 "gpio 0x11\n"
			 "pci 1131:7130\n"
			 "i2c 0xA0 eeprom\n"
			 "gpio 0x22\n");

	write_reg8(fWindows[1] + REG_I2C_DATA, 0x5A);
	EXPECT_EQ(read_reg8(fWindows[0] + REG_I2C_DATA), 0x00);
	EXPECT_EQ(read_reg8(fWindows[1] + REG_I2C_DATA), 0x5A);

	EXPECT_EQ(Start(0, 0xC2), DONE_WRITE);
	EXPECT_EQ(Start(1, 0xC2), NO_DEVICE);
	EXPECT_EQ(Start(0, 0xA0), NO_DEVICE);
	EXPECT_EQ(Start(1, 0xA0), DONE_WRITE);

	EXPECT_EQ(Latch(fWindows[0]), 0x11u);
	EXPECT_EQ(Latch(fWindows[1]), 0x22u);
	EXPECT_EQ(fSession.Card().Peek(REG_GPIO_STATUS, 32, 0), 0x11u);
	EXPECT_EQ(fSession.Card().Peek(REG_GPIO_STATUS, 32, 1), 0x22u);
}


TEST_F(ChipTest, BusSettingsStayWithTheirChip)
{
	Describe("pci 1131:7134\n"
			 "i2c 0x20 device\n"
			 "pci 1131:7133\n"
			 "i2c 0x20 device\n"
			 "fault i2c 0x20 BUS_ERR\n"
			 "i2c-error-clear never\n");

	EXPECT_EQ(Step(fWindows[0], ATTR_START, 0x20), DONE_WRITE);
	EXPECT_EQ(Step(fWindows[1], ATTR_START, 0x20), BUS_ERR);
	EXPECT_EQ(Step(fWindows[1], ATTR_NOP), BUS_ERR);
	EXPECT_EQ(Step(fWindows[0], ATTR_STOP), DONE_STOP);
}


namespace {

struct owner_case : table_row {
	const char* text; // puts a device at 0x20
	int owner;        // the device whose bus has it
};

const owner_case kOwnerCases[] = {
	{"BeforeAnyPCILine", "i2c 0x20 device\npci 1131:7134\npci 1131:7130\n", 0},
	{"BeforeTheFirstChipBehindAnotherDevice",
	 "i2c 0x20 device\npci 10de:0001\npci 1131:7134\npci 1131:7130\n", 1},
	{"AfterTheSecondChip", "pci 1131:7134\npci 1131:7130\ni2c 0x20 device\n", 1},
	{"AfterAnotherDeviceWithTheChipAbove",
	 "pci 1131:7134\npci 10de:0001\ni2c 0x20 device\npci 1131:7130\n", 0},
	{"OfTheDefaultLine", "pci 1131:7130\ndefault\ni2c 0x20 device\n", 1},
};

class OwnerTest : public ChipTest, public testing::WithParamInterface<owner_case> {};

} // namespace


TEST_P(OwnerTest, LineBelongsToTheNearestChipAbove)
{
	Describe(GetParam().text);
	for (int device = 0; device < static_cast<int>(fWindows.size()); device++) {
		uint8 expected = device == GetParam().owner ? DONE_WRITE : NO_DEVICE;
		EXPECT_EQ(Start(device, 0x20), expected) << "device " << device;
	}
}

INSTANTIATE_TEST_SUITE_P(Description, OwnerTest, testing::ValuesIn(kOwnerCases), RowName());


namespace {

struct selection_case : table_row {
	const char* selected; // SAA713X_PCI_DEVICE
	int devices;          // left on the card
	int chip;             // the device that kSimChip means then
	uint32 gpio;          // what its latch gives
};

const selection_case kSelectionCases[] = {
	{"TheSecondChip", "01:07.0", 1, 0, 0x22},
	{"TheOtherDeviceBeforeTheChips", "01:05.0", 1, 0, 0},
	{"NoDevice", "09:00.0", 0, -1, 0},
};

class SelectionTest : public testing::TestWithParam<selection_case> {};

} // namespace


// After a selection the devices left have new indexes: the first chip must follow them.
TEST_P(SelectionTest, FirstChipFollowsTheDevicesLeft)
{
	std::string error;
	std::unique_ptr<SAA713xSimCard> card = SAA713xSimCard::Parse(
		"pci 10de:0001\npci 1131:7134\ngpio 0x11\npci 1131:7130\ngpio 0x22\n", "card", &error);
	ASSERT_NE(card, nullptr) << error;
	setenv("SAA713X_PCI_DEVICE", GetParam().selected, 1);
	CapturedStream errors(STDERR_FILENO);
	SelectSimDevice(*card);
	errors.Finish();
	unsetenv("SAA713X_PCI_DEVICE");

	EXPECT_EQ(card->PCIDeviceCount(), GetParam().devices);
	EXPECT_EQ(card->Chip(), GetParam().chip);
	SimCardSession session(std::move(card));
	RawDriver driver;
	volatile uint8* window = driver.MapWindow();
	EXPECT_EQ(window != nullptr ? Latch(window) : 0u, GetParam().gpio);
}

INSTANTIATE_TEST_SUITE_P(Description, SelectionTest, testing::ValuesIn(kSelectionCases), RowName());
