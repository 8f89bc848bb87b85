// SAA713X_PCI_DEVICE on simulated cards: the device it names is the only one listed, so
// cardtool-sim and the radio plug-in drive that chip, on its own bus; a value that names no
// device is explained once and leaves none.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/CardtoolTexts.h"
#include "tests/shared_helpers/Program.h"

namespace {

// Two chips, each with its own bus: the second has the demodulator and an EEPROM of its own,
// and a tuner that reports another status byte.
const char* const kTwoChips = "pci 1131:7134 at 01:05.0 subsystem 1131:2001 revision 1\n"
							  "i2c 0xA0 eeprom 0x31 0x11 0x01 0x20\n"
							  "i2c 0xC2 tuner 0x46\n"
							  "pci 1131:7130 at 02:00.0 subsystem 1131:2002 revision 2\n"
							  "i2c 0x86 device\n"
							  "i2c 0xA0 eeprom 0x31 0x11 0x02 0x20\n"
							  "i2c 0xC2 tuner 0x40\n";

const char* const kGPIOLines = "GPIO Status: 0x00000000.\n"
							   "GPIO Mode:   0x80000000.\n";
const char* const kFailureLine = "Failed to initialize SAA713x card. Quitting now.\n";


program_result
RunWithSelection(const char* program, const std::vector<std::string>& arguments,
				 const TemporaryFile& card, const std::string& selection)
{
	program_run run;
	run.arguments = arguments;
	run.environment = {"SAA713X_SIM_CARD=" + card.Path(), "SAA713X_PCI_DEVICE=" + selection};
	return RunProgram(program, run);
}


TEST(DeviceSelectionTest, CardtoolSimDrivesTheSecondChipAndScansItsBus)
{
	TemporaryFile card(kTwoChips);
	program_result first = RunWithSelection(CARDTOOL_SIM_PATH, {"--info"}, card, "");
	EXPECT_EQ(first.out.rfind("Found a 0x7134 device.\n", 0), 0u) << first.out;

	for (const char* selection : {"02:00.0", "0000:02:00.0"}) {
		program_result result = RunWithSelection(CARDTOOL_SIM_PATH, {"--info"}, card, selection);
		ASSERT_TRUE(result.exited) << selection;
		EXPECT_EQ(result.status, 0) << selection;
		EXPECT_EQ(result.out,
				  "Found a 0x7130 device.\n"
				  "RevisionID:  0x0002\n"
				  "SubVendorID: 0x1131\n"
				  "SubDeviceID: 0x2002\n"
				  "I2CBus Scan: Found TDA9887 at adress 0x86\n"
				  "I2CBus Scan: Found EEPROM at adress 0xA0\n"
				  "I2CBus Scan: Found Tuner at adress 0xC2\n" +
					  EEPROMDump("EEPROM Dump 00: 31 11 02 20 FF FF FF FF FF FF FF FF FF FF FF "
								 "FF\n"))
			<< selection;
		EXPECT_EQ(result.err, kGPIOLines) << selection;
	}
}


TEST(DeviceSelectionTest, ThePluginReadsTheChosenChipsTuner)
{
	TemporaryFile card(kTwoChips);
	program_result result =
		RunWithSelection(TUNECAST_HOST_PATH, {CORVANE2K_SIM_PATH, "signal"}, card, "02:00.0");
	ASSERT_TRUE(result.exited);
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.out.rfind("IsSignalPresent(): read=0x40\n", 0), 0u) << result.out;
}


TEST(DeviceSelectionTest, AValueThatNamesNoDeviceIsExplainedOnceAndNoCardIsFound)
{
	TemporaryFile card(kTwoChips);
	const struct {
		const char* selection;
		const char* explanation;
	} cases[] = {
		{"02:00", "saa713x: SAA713X_PCI_DEVICE=02:00 is not a PCI address as lspci -D prints it "
				  "(like 0000:03:05.0, or 03:05.0); no device is listed\n"},
		{"0000:02:00.1", "saa713x: SAA713X_PCI_DEVICE=0000:02:00.1 names no PCI device; no "
						 "device is listed\n"},
		{"0001:02:00.0", "saa713x: SAA713X_PCI_DEVICE=0001:02:00.0 names no PCI device; no "
						 "device is listed\n"},
	};
	for (const auto& row : cases) {
		program_result result =
			RunWithSelection(CARDTOOL_SIM_PATH, {"--info"}, card, row.selection);
		ASSERT_TRUE(result.exited) << row.selection;
		EXPECT_EQ(result.status, 255) << row.selection;
		EXPECT_EQ(result.out, "") << row.selection;
		EXPECT_EQ(result.err, row.explanation + std::string(kFailureLine)) << row.selection;
	}
}

} // namespace
