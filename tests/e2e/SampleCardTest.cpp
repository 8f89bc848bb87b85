// The sample card description shipped in docs/examples, run the way its comment tells a person
// to: it must describe a card that cardtool-sim brings up, powers on and dumps.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Program.h"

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
	std::string dump = "EEPROM Dump 00: 31 11 01 40 54 20 1C 00 43 43 A9 1C 55 D2 B2 92\n";
	for (int offset = 0x10; offset <= 0xF0; offset += 0x10) {
		char header[32];
		snprintf(header, sizeof(header), "EEPROM Dump %02X:", offset);
		dump += header;
		for (int i = 0; i < 16; i++)
			dump += " FF";
		dump += "\n";
	}

	program_result result = RunOnSampleCard("--info");

	ASSERT_TRUE(result.exited);
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.out, "Found a 0x7133 device.\n"
						  "RevisionID:  0x0010\n"
						  "SubVendorID: 0x1131\n"
						  "SubDeviceID: 0x4001\n"
						  "I2CBus Scan: Found MPEG Encoder at adress 0x20\n"
						  "I2CBus Scan: Found TDA9887 at adress 0x86\n"
						  "I2CBus Scan: Found EEPROM at adress 0xA0\n"
						  "I2CBus Scan: Found Tuner at adress 0xC2\n" +
							  dump);
	EXPECT_EQ(result.err, "PM State = 0x3\n"
						  "PM State is now = 0x0\n"
						  "And PM Data is now = 0x0\n"
						  "GPIO Status: 0x00000000.\n"
						  "GPIO Mode:   0x80000000.\n");
}
