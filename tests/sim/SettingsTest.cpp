// Each setting of a card description reaches the part of the card that it names: the driver's
// faults, the bus devices, the GPIO script and the bus master's timing and outcomes, each seen
// through the requests and registers the system uses.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "chip/SimCard.h"
#include "platform/KernelKit.h"
#include "tests/shared_helpers/SimCardFixture.h"
#include "tests/shared_helpers/TableRow.h"
#include "tests/sim/SimTestSupport.h"

namespace {

// Every row's card has a supported chip first, so that its window can be mapped.
const char* const kChip = "pci 1131:7134\n";


status_t
DoNothing(void*)
{
	return B_OK;
}


// The GPIO pins at the card's first three latches.
std::vector<uint32>
ThreeLatches()
{
	RawDriver driver;
	volatile uint8* window = driver.MapWindow();
	std::vector<uint32> pins;
	for (int i = 0; window != nullptr && i < 3; i++)
		pins.push_back(Latch(window));
	return pins;
}


// The status that the address step of a write message to address ends in.
uint8
AddressStep(uint8 address)
{
	RawDriver driver;
	volatile uint8* window = driver.MapWindow();
	return window != nullptr ? Step(window, ATTR_START, address) : 0xFF;
}


// The statuses of a read message's address step and first data step, and the byte fetched.
std::vector<uint8>
ReadOneByte(uint8 address)
{
	RawDriver driver;
	volatile uint8* window = driver.MapWindow();
	if (window == nullptr)
		return {};
	uint8 addressed = Step(window, ATTR_START, address | 1);
	uint8 fetched = Step(window, ATTR_CONTINUE);
	return {addressed, fetched, read_reg8(window + REG_I2C_DATA)};
}


// The statuses of an address step to an absent device, and after software writes NOP over it.
std::vector<uint8>
ErrorAndItsClearing()
{
	RawDriver driver;
	volatile uint8* window = driver.MapWindow();
	if (window == nullptr)
		return {};
	uint8 failed = Step(window, ATTR_START, 0x42);
	write_reg8(window + REG_I2C_ATTR_STATUS, ATTR_NOP | failed);
	return {failed, static_cast<uint8>(read_reg8(window + REG_I2C_ATTR_STATUS) & kI2CStatusMask)};
}


// The status reads after an address step to the tuner, up to the first that is not BUSY.
std::vector<uint8>
StatusReadsOfOneStep()
{
	RawDriver driver;
	volatile uint8* window = driver.MapWindow();
	std::vector<uint8> statuses;
	if (window == nullptr)
		return statuses;
	write_reg8(window + REG_I2C_DATA, 0xC2);
	write_reg8(window + REG_I2C_ATTR_STATUS, ATTR_START);
	uint8 status = BUSY;
	for (int read = 0; read < 10 && status == BUSY; read++) {
		status = read_reg8(window + REG_I2C_ATTR_STATUS) & kI2CStatusMask;
		statuses.push_back(status);
	}
	return statuses;
}


struct setting_case : table_row {
	const char* text; // the lines after the chip's
	void (*check)();
};

const setting_case kSettings[] = {
	{"FaultOpen", "fault open EBUSY\n",
	 [] {
		 errno = 0;
		 EXPECT_EQ(device_open(SAA713X_DEVICE_PATH, 2), -1);
		 EXPECT_EQ(errno, EBUSY);
	 }},
	{"FaultMap", "fault map\n",
	 [] {
		 RawDriver driver;
		 EXPECT_EQ(driver.MapWindow(), nullptr);
	 }},
	{"FaultUnmap", "fault unmap\n",
	 [] {
		 RawDriver driver;
		 ASSERT_NE(driver.MapWindow(), nullptr);
		 EXPECT_EQ(driver.Unmap(), B_ERROR);
	 }},
	{"FaultConfigRead", "fault config-read\n",
	 [] {
		 RawDriver driver;
		 pci_info chip;
		 ASSERT_EQ(driver.Info(0, &chip), 0);
		 uint32 value = 0;
		 EXPECT_EQ(driver.Config(DRIVER_GET_PCI_CONFIG, chip, 0x44, 1, &value), B_ERROR);
		 value = 3;
		 EXPECT_EQ(driver.Config(DRIVER_SET_PCI_CONFIG, chip, 0x44, 1, &value), B_OK);
	 }},
	{"FaultConfigWrite", "fault config-write\n",
	 [] {
		 RawDriver driver;
		 pci_info chip;
		 ASSERT_EQ(driver.Info(0, &chip), 0);
		 uint32 value = 3;
		 EXPECT_EQ(driver.Config(DRIVER_SET_PCI_CONFIG, chip, 0x44, 1, &value), B_ERROR);
		 EXPECT_EQ(driver.Config(DRIVER_GET_PCI_CONFIG, chip, 0x44, 1, &value), B_OK);
		 EXPECT_EQ(value, 0u) << "the refused write changed nothing";
	 }},
	{"FaultThread", "fault thread\n",
	 [] {
		 EXPECT_EQ(spawn_thread(DoNothing, "waiting", B_LOW_PRIORITY, nullptr), B_NO_MORE_THREADS);
	 }},
	{"FaultI2C", "i2c 0xC2 tuner\nfault i2c 0xC2 BUS_ERR\n",
	 [] { EXPECT_EQ(AddressStep(0xC2), BUS_ERR); }},
	{"TunerWithStatus", "i2c 0x40 tuner 0x80\n",
	 [] {
		 EXPECT_EQ(ReadOneByte(0x40), (std::vector<uint8>{DONE_WRITE, DONE_READ, 0x80}));
	 }},
	{"EEPROMWithBytes", "i2c 0x50 eeprom 0x5A 7\n",
	 [] {
		 EXPECT_EQ(ReadOneByte(0x50), (std::vector<uint8>{DONE_WRITE, DONE_READ, 0x5A}));
	 }},
	{"PlainDevice", "i2c 0x60 device\n",
	 [] {
		 EXPECT_EQ(ReadOneByte(0x60), (std::vector<uint8>{DONE_WRITE, DONE_READ, 0xFF}));
	 }},
	{"GPIOLastWordRepeats", "gpio 1 0x2\n",
	 [] {
		 EXPECT_EQ(ThreeLatches(), (std::vector<uint32>{1, 2, 2}));
	 }},
	{"GPIOLoopStartsOver", "gpio-loop 1 0x2\n",
	 [] {
		 EXPECT_EQ(ThreeLatches(), (std::vector<uint32>{1, 2, 1}));
	 }},
	{"BusyReads", "i2c 0xC2 tuner\ni2c-busy-reads 3\n",
	 [] {
		 EXPECT_EQ(StatusReadsOfOneStep(), (std::vector<uint8>{BUSY, BUSY, BUSY, DONE_WRITE}));
	 }},
	{"BusyStuck", "i2c 0xC2 tuner\ni2c-busy-reads stuck\n",
	 [] { EXPECT_EQ(StatusReadsOfOneStep(), std::vector<uint8>(10, BUSY)); }},
	{"Outcomes", "i2c 0xC2 tuner\ni2c-outcomes ARB_LOST 7\n",
	 [] {
		 EXPECT_EQ(AddressStep(0xC2), ARB_LOST);
		 EXPECT_EQ(AddressStep(0xC2), DONE_WRITE_TO);
		 EXPECT_EQ(AddressStep(0xC2), DONE_WRITE);
	 }},
	{"ErrorClearIdle", "i2c-error-clear idle\n",
	 [] {
		 EXPECT_EQ(ErrorAndItsClearing(), (std::vector<uint8>{NO_DEVICE, IDLE}));
	 }},
	{"ErrorClearNever", "i2c-error-clear never\n",
	 [] {
		 EXPECT_EQ(ErrorAndItsClearing(), (std::vector<uint8>{NO_DEVICE, NO_DEVICE}));
	 }},
	{"ErrorClearToStatus", "i2c-error-clear DONE_READ\n",
	 [] {
		 EXPECT_EQ(ErrorAndItsClearing(), (std::vector<uint8>{NO_DEVICE, DONE_READ}));
	 }},
};

class SettingTest : public testing::TestWithParam<setting_case> {};

} // namespace


TEST_P(SettingTest, ReachesWhatItNames)
{
	SimCardSession session;
	session.UseDescription(std::string(kChip) + GetParam().text);
	GetParam().check();
}


INSTANTIATE_TEST_SUITE_P(Description, SettingTest, testing::ValuesIn(kSettings), RowName());
