// cardtool's information dump on simulated cards: the identity, the GPIO lines, the bus scan
// and the EEPROM dump, each on its own stream, and the exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/CardtoolTexts.h"
#include "tests/shared_helpers/Program.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

// The IDs and the revision repeat the "pci" line that opens each description in kInfoCases, so the
// two must change together.
const char* const kIdentity = "Found a 0x7134 device.\n"
							  "RevisionID:  0x0001\n"
							  "SubVendorID: 0x1131\n"
							  "SubDeviceID: 0x2004\n";

// The latch leaves the rescan bit, bit 31 of the mode word, set.
const char* const kGPIOLines = "GPIO Status: 0x00040000.\n"
							   "GPIO Mode:   0x80000000.\n";

// In ascending address order, although the description names the tuner before the device at 0x42.
const char* const kScanLines = "I2CBus Scan: Found an unknown device at adress 0x42\n"
							   "I2CBus Scan: Found EEPROM at adress 0xA0\n"
							   "I2CBus Scan: Found Tuner at adress 0xC2\n";

// The first initialiser of a row fills the table_row base.
struct info_case : table_row {
	// Text of the card description file.
	const char* description;
	std::string out;
};

// The EEPROM is given eight bytes, and the rest of its first dump line reads FF. With the bus
// stuck, the scan finds nothing, not even the EEPROM described, and the dump ends in the same
// error as with no EEPROM.
const info_case kInfoCases[] = {
	{"EEPROMTunerAndAnotherDevice",
	 "pci 1131:7134 subsystem 1131:2004 revision 1\n"
	 "i2c 0xA0 eeprom 0x31 0x11 0x04 0x20 0x00 0x54 0x80 0x07\n"
	 "i2c 0xC2 tuner\n"
	 "i2c 0x42 device\n"
	 "gpio 0x00040000\n",
	 std::string(kIdentity) + kScanLines +
		 EEPROMDump("EEPROM Dump 00: 31 11 04 20 00 54 80 07 FF FF FF FF FF FF FF FF\n")},
	{"NoEEPROM",
	 "pci 1131:7134 subsystem 1131:2004 revision 1\n"
	 "i2c 0xC2 tuner\n"
	 "gpio 0x00040000\n",
	 std::string(kIdentity) + "I2CBus Scan: Found Tuner at adress 0xC2\n" +
		 "Error while addressing the EEPROM (got = -2147483647).\n"},
	{"StuckBus",
	 "pci 1131:7134 subsystem 1131:2004 revision 1\n"
	 "i2c 0xA0 eeprom\n"
	 "i2c-busy-reads stuck\n"
	 "gpio 0x00040000\n",
	 std::string(kIdentity) + "Error while addressing the EEPROM (got = -2147483647).\n"},
};

class InfoTest : public testing::TestWithParam<info_case> {};


TEST_P(InfoTest, PrintsIdentityGPIOBusAndEEPROM)
{
	// Must stay in scope until the run ends, as the program is handed only the path.
	TemporaryFile description(GetParam().description);
	program_run run;
	run.arguments = {"--info"};
	run.environment = {"SAA713X_SIM_CARD=" + description.Path()};

	program_result result = RunProgram(CARDTOOL_SIM_PATH, run);

	// Checked first, since status holds a signal number if the program was killed.
	ASSERT_TRUE(result.exited);
	// An EEPROM that cannot be read still ends in status 0; its error line belongs to the standard
	// output.
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.out, GetParam().out);
	// One text serves each row because all descriptions set the same gpio value.
	EXPECT_EQ(result.err, kGPIOLines);
}


INSTANTIATE_TEST_SUITE_P(Cards, InfoTest, testing::ValuesIn(kInfoCases), RowName());


// No SAA713X_SIM_CARD is set here, so the built-in card answers.
TEST(BuiltInCardInfo, ShowsTheBusAndAllOfTheEEPROM)
{
	program_run run;
	run.arguments = {"-i"};

	program_result result = RunProgram(CARDTOOL_SIM_PATH, run);

	ASSERT_TRUE(result.exited);
	EXPECT_EQ(result.status, 0);
	std::vector<std::string> lines = SplitLines(result.out);
	std::vector<std::string> scan;
	size_t dumpLines = 0;
	for (const std::string& line : lines) {
		// The count must equal the literal's length; a shorter line simply compares unequal.
		if (line.compare(0, 12, "I2CBus Scan:") == 0)
			scan.push_back(line);
		if (line.compare(0, 12, "EEPROM Dump ") == 0)
			dumpLines++;
	}
	EXPECT_EQ(scan, (std::vector<std::string>{"I2CBus Scan: Found TDA9887 at adress 0x86",
											  "I2CBus Scan: Found EEPROM at adress 0xA0",
											  "I2CBus Scan: Found Tuner at adress 0xC2"}));
	// 16 lines of 16 bytes cover 256 bytes.
	EXPECT_EQ(dumpLines, 16u);
	std::vector<std::string> err = SplitLines(result.err);
	// Fatal, because err[0] and err[1] are indexed next.
	ASSERT_EQ(err.size(), 2u);
	// Only the label is compared, leaving the register's value open.
	EXPECT_EQ(err[0].compare(0, 15, "GPIO Status: 0x"), 0) << err[0];
	EXPECT_EQ(err[1].compare(0, 15, "GPIO Mode:   0x"), 0) << err[1];
}

} // namespace
