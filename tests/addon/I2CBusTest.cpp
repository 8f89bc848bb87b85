// The add-on build's GPIO dump, its visible name tables, and its bus diagnostics: fewer named
// devices, a 16-byte EEPROM dump and messages of its own.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "card/SAA713x_Card.h"
#include "registers/SAA713x_Registers.h"
#include "tests/both_builds/I2CBusFixture.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

// Checks the exact text, results and bus traffic of the GPIO and I2C diagnostics on a simulated
// card. A test describes the card's devices or sets its registers, runs one operation inside
// CaptureOutput, and then compares the captured streams and the card's records. The EEPROM rows
// are run by AddOnDumpTest, which appends devices to kBareCard and expects result and lines from
// DumpEEPROM.
struct addon_dump_case : table_row {
	const char* devices; // card description lines
	int32 result;
	const char* lines;
};

// The first row supplies 17 bytes, so the final 12 must not be printed: the line stops at the
// sixteenth byte, 0B. In the second, the message carries the value of B_IO_ERROR while the call
// itself returns -1. The third faults only 0xA1, the read address of the device at 0xA0.
const addon_dump_case kDumpCases[] = {
	{"OneLineOfSixteenBytes", "i2c 0xA0 eeprom 0x31 0x11 0x34 0x71 0 1 2 3 4 5 6 7 8 9 10 11 12\n",
	 0, "EEPROM Dump 00: 31 11 34 71 00 01 02 03 04 05 06 07 08 09 0A 0B\n"},
	{"NoEEPROM", "i2c 0xC2 tuner\n", -1, "Huh, no eeprom present (result = -2147483647)?\n"},
	{"ReadingFails", "i2c 0xA0 eeprom\nfault i2c 0xA1 NO_ACKN\n", -1,
	 "Error while reading EEPROM (result = -1)\n"},
};


} // namespace

TEST(AddOnI2CNames, TablesAreVisibleUnderTheirOwnNames)
{
	// Comparing whole vectors fixes both the count and the order: sixteen names for the 4-bit
	// status field, and below, four for the 2-bit attribute field.
	std::vector<std::string> statuses(str_i2c_status, str_i2c_status + kI2CStatusCount);
	EXPECT_EQ(statuses, (std::vector<std::string>{"IDLE", "DONE_STOP", "BUSY", "TO_SCL", "TO_ARB",
												  "DONE_WRITE", "DONE_READ", "DONE_WRITE_TO",
												  "DONE_READ_TO", "NO_DEVICE", "NO_ACKN", "BUS_ERR",
												  "ARB_LOST", "SEQ_ERR", "ST_ERR", "SW_ERR"}));
	std::vector<std::string> attributes(str_i2c_attr, str_i2c_attr + kI2CAttrCount);
	EXPECT_EQ(attributes, (std::vector<std::string>{"NOP", "STOP", "CONTINUE", "START"}));
}


TEST_F(I2CBusTest, AddOnDumpPrintsSizeStatusAndSpecialMode)
{
	SAA713xGPIO& gpio = Registers();
	// Values with hex letters, so that the case of the printed digits counts.
	Card().Poke(REG_SPECIAL_MODE, 8, 0xC1);
	Card().SetGPIOScript({0x0A04000F}, false);

	captured_output output = CaptureOutput([&] { gpio.DumpGPIOInfo(); });

	EXPECT_EQ(output.err, "Size of fRegMap struct: 0x400.\n"
						  "GPIO Status: 0x0A04000F.\n"
						  "GPIO Special Mode: 0xC1.\n");
	EXPECT_EQ(output.out, "");
	EXPECT_TRUE(Accesses(REG_GPIO_MODE, false).empty());
	// The rescan bit has to be cleared before it is set; the comparison is ordered, so swapped
	// writes would fail.
	EXPECT_EQ(Card().WritesTo(REG_GPIO_RESCAN), (std::vector<uint32>{0x00, 0x80}));
}


TEST_F(I2CBusTest, AddOnCardDumpShowsTheGPIOButNotTheBus)
{
	UseDescription("pci 1131:7134 subsystem 1131:2004 revision 1\n"
				   "i2c 0xA0 eeprom\ni2c 0xC2 tuner\n"
				   "gpio 0x00040000\n");
	std::unique_ptr<SAA713xCard> card;
	CaptureOutput([&] { card = std::make_unique<SAA713xCard>(); });
	ASSERT_TRUE(card->InitOk());
	// Drops what bring-up logged, so that the check for no I2C messages covers DumpInitInfo alone.
	Card().Log().Clear();

	captured_output output = CaptureOutput([&] { card->DumpInitInfo(); });

	EXPECT_EQ(output.out, "Found a 0x7134 device:\n"
						  "\tRevisionID:  0x0001.\n"
						  "\tSubVendorID: 0x1131\n"
						  "\tSubDeviceID: 0x2004.\n");
	EXPECT_EQ(output.err, "Size of fRegMap struct: 0x400.\n"
						  "GPIO Status: 0x00040000.\n"
						  "GPIO Special Mode: 0x01.\n");
	EXPECT_TRUE(Card().Log().I2CMessages().empty());
	// Destroys the card inside a capture, which keeps its shutdown messages out of the test's own
	// output.
	CaptureOutput([&] { card.reset(); });
}


TEST_F(I2CBusTest, AddOnScanNamesFewerDevices)
{
	// The devices at 0xC4 and 0xC6 are tuners too, yet they are expected as unknown: the scan
	// names a device by its address, not by how it behaves.
	UseDescription(std::string(kBareCard) +
				   "i2c 0x20 device\ni2c 0x86 device\ni2c 0xA0 eeprom\ni2c 0xC0 tuner\n"
				   "i2c 0xC2 tuner\ni2c 0xC4 tuner\ni2c 0xC6 tuner\n");
	SAA713xI2C& i2c = I2C();

	captured_output output = CaptureOutput([&] { i2c.ScanBus(); });

	EXPECT_EQ(output.out, "I2CBus Scan: Found MPEG Encoder (SAA6752HS) at adress 0x20\n"
						  "I2CBus Scan: Found TDA9887 at adress 0x86\n"
						  "I2CBus Scan: Found EEPROM at adress 0xA0\n"
						  "I2CBus Scan: Found Tuner at adress 0xC0\n"
						  "I2CBus Scan: Found Tuner at adress 0xC2\n"
						  "I2CBus Scan: Found an unknown device at adress 0xC4\n"
						  "I2CBus Scan: Found an unknown device at adress 0xC6\n");
}


class AddOnDumpTest : public I2CBusTest, public testing::WithParamInterface<addon_dump_case> {};


TEST_P(AddOnDumpTest, ReadsSixteenBytes)
{
	UseDescription(std::string(kBareCard) + GetParam().devices);
	SAA713xI2C& i2c = I2C();

	// No row expects 1, so a result that was never assigned fails the comparison.
	int32 result = 1;
	captured_output output = CaptureOutput([&] { result = i2c.DumpEEPROM(); });

	EXPECT_EQ(result, GetParam().result);
	EXPECT_EQ(output.out, GetParam().lines);
	EXPECT_EQ(output.err, "");
}


INSTANTIATE_TEST_SUITE_P(EEPROM, AddOnDumpTest, testing::ValuesIn(kDumpCases), RowName());


TEST_F(I2CBusTest, AddOnTransfersPrintNothing)
{
	SAA713xI2C& i2c = I2C();
	uint8 bytes[4] = {0x08, 0x75, 0x8E, 0x05};
	uint8 absent = 0;

	int32 written = 0;
	int32 read = 0;
	captured_output output = CaptureOutput([&] {
		written = i2c.Write(0xC2, bytes, sizeof(bytes));
		// Nothing answers at 0x42, so this covers a failing transfer next to the successful write;
		// both must leave stdout empty.
		read = i2c.Read(0x42, &absent, 1);
	});

	EXPECT_EQ(written, 4);
	EXPECT_EQ(read, -1);
	EXPECT_EQ(output.out, "");
	// One inner vector means that the four bytes reached the tuner as a single command, not split
	// over several.
	EXPECT_EQ(Card().TunerCommands(), (std::vector<std::vector<uint8>>{{0x08, 0x75, 0x8E, 0x05}}));
}
