// The add-on build's tuner operations: the command the tuner receives for each frequency with
// the range lines, the order and final state of the audio, GPIO and tuner steps, and the
// signal query.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/both_builds/TunerFixture.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

using AddOnTunerCommandTest = TunerTableTest<tuner_case>;


TEST_P(AddOnTunerCommandTest, SendsTheCommandAndReportsTheRange)
{
	ExpectCommandAndRangeLines(GetParam());
}


INSTANTIATE_TEST_SUITE_P(Commands, AddOnTunerCommandTest, testing::ValuesIn(kTunerCases),
						 RowName());


// From the presets, every call leaves the radio pattern on pins 13-15 (0x5A5A3A5A) and
// source 2 (0xAA).
const uint32 kRadioPinsStatus = 0x5A5A3A5A;
const uint8 kSource2 = 0xAA;

const route_case kRouteCases[] = {
	{"Radio",
	 TUNE_FM,
	 94.1f,
	 {"source 3", "pins 001", "i2c 0xC2", "source 2", "pins 001"},
	 kRadioPinsStatus,
	 kSource2,
	 0x59},
	{"TV",
	 TUNE_TV,
	 163.25f,
	 {"pins 100", "i2c 0xC2", "source 2", "pins 001"},
	 kRadioPinsStatus,
	 kSource2,
	 0x59},
	{"Off", TURN_OFF, 0.0f, {"source 2", "pins 001", "i2c 0xC2"}, kRadioPinsStatus, kSource2, 0x50},
};

using AddOnTunerRouteTest = TunerTableTest<route_case>;


TEST_P(AddOnTunerRouteTest, RunsTheStepsInOrderAndKeepsTheOtherBits)
{
	ExpectRoute(GetParam());
}


INSTANTIATE_TEST_SUITE_P(Routes, AddOnTunerRouteTest, testing::ValuesIn(kRouteCases), RowName());


struct signal_case : table_row {
	const char* description; // the card, or null for the built-in default card
	bool readFails;
	bool present;
	const char* out;
};

const signal_case kSignalCases[] = {
	{"Status46HasSignal", "pci 1131:7134\ni2c 0xC2 tuner 0x46\n", false, true,
	 "IsSignalPresent(): read=0x46\n"},
	{"Status86HasNone", "pci 1131:7134\ni2c 0xC2 tuner 0x86\n", false, false,
	 "IsSignalPresent(): read=0x86\n"},
	{"FailedReadIsSilent", nullptr, true, false, ""},
	{"NoTunerIsSilent", "pci 1131:7134\n", false, false, ""},
};

using SignalTest = TunerTableTest<signal_case>;


TEST_P(SignalTest, ReadsOneStatusByte)
{
	const signal_case& row = GetParam();
	if (row.description != nullptr)
		UseDescription(row.description);
	ASSERT_NO_FATAL_FAILURE(CreateCard());
	if (row.readFails)
		Card().SetI2CFault(0xC3, kStatusNoDevice);

	bool present = false;
	std::string out = CaptureOutput([&] { present = Tuner().IsSignalPresent(); }).out;

	EXPECT_EQ(present, row.present);
	EXPECT_EQ(out, row.out);
	std::vector<sim_i2c_message> messages = Card().Log().I2CMessages();
	ASSERT_EQ(messages.size(), 1u);
	EXPECT_EQ(messages[0].address, 0xC3);
	EXPECT_TRUE(messages[0].read);
}


INSTANTIATE_TEST_SUITE_P(Signal, SignalTest, testing::ValuesIn(kSignalCases), RowName());

} // namespace
