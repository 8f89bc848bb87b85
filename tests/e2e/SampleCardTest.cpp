// The sample card description shipped in docs/examples, run the way its comment tells a person
// to: it must describe a card that cardtool-sim brings up, powers on and dumps.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/CardtoolTexts.h"
#include "tests/shared_helpers/Program.h"

namespace {

program_result
RunOnSampleCard(const std::string& option)
{
	program_run run;
	run.arguments = {option};
	run.environment = {std::string("SAA713X_SIM_CARD=") + SAMPLE_CARD_PATH};
	return RunProgram(CARDTOOL_SIM_PATH, run);
}

} // namespace


TEST(SampleCard, InfoPowersTheCardOnAndDumpsItsBus)
{
	program_result result = RunOnSampleCard("--info");

	ASSERT_TRUE(result.exited);
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.out,
			  "Found a 0x7133 device.\n"
			  "RevisionID:  0x0010\n"
			  "SubVendorID: 0x1131\n"
			  "SubDeviceID: 0x4001\n"
			  "I2CBus Scan: Found MPEG Encoder at adress 0x20\n"
			  "I2CBus Scan: Found TDA9887 at adress 0x86\n"
			  "I2CBus Scan: Found EEPROM at adress 0xA0\n"
			  "I2CBus Scan: Found Tuner at adress 0xC2\n" +
				  EEPROMDump("EEPROM Dump 00: 31 11 01 40 54 20 1C 00 43 43 A9 1C 55 D2 B2 92\n"));
	EXPECT_EQ(result.err, PowerLines("0x3", "0x0") + "GPIO Status: 0x00000000.\n"
													 "GPIO Mode:   0x80000000.\n");
}
