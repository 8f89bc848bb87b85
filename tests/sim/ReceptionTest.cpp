// The simulated tuner's reception: the signal bit against the divider of the last command,
// the capture range either side of a station, the band, the settling time in the card's time,
// and the options of a tuner line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chip/SimCard.h"
#include "chip/SimReception.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

// Divider 2260 is 100.0 MHz; each step is 62.5 kHz.
const std::vector<uint8> kOn100 = {0x08, 0xD4, 0x8E, 0x05};
// The first two bytes are the divider, high byte first: 0x08D3 = 2259, one step below 2260. The
// last byte also differs from the other commands' 0x05, and the station must still be received.
const std::vector<uint8> kAddOnOn100 = {0x08, 0xD3, 0x8E, 0xA5}; // 99.9375 MHz
// 0x08D6 = 2262, which is 2 * 62.5 = 125 kHz above the station and the last step still in range.
const std::vector<uint8> kTwoStepsAbove = {0x08, 0xD6, 0x8E, 0x05};
// 2263, or 187.5 kHz above: the first step out of range. The two commands below mirror this pair
// on the lower side.
const std::vector<uint8> kThreeStepsAbove = {0x08, 0xD7, 0x8E, 0x05};
const std::vector<uint8> kTwoStepsBelow = {0x08, 0xD2, 0x8E, 0x05};
const std::vector<uint8> kThreeStepsBelow = {0x08, 0xD1, 0x8E, 0x05};
// Same divider as kOn100; only the last byte differs, so a missing signal can only be due to the
// band.
const std::vector<uint8> kTVBandOn100 = {0x08, 0xD4, 0x8E, 0x01};
// 0x88D4 has the top bit set. Without that bit it is 0x08D4 = 2260 again, so it has to behave like
// kOn100.
const std::vector<uint8> kTopBitOn100 = {0x88, 0xD4, 0x8E, 0x05};
const std::vector<uint8> kOff = {0x00, 0x00, 0x81, 0x00};
// Too short to hold a divider, so the one from the command before stays in force.
const std::vector<uint8> kShort = {0x08};

const bigtime_t kSettle = 20000; // microseconds

struct reception_case : table_row {
	std::vector<std::vector<uint8>> commands;
	bigtime_t settle;
	bigtime_t waited; // card time after the last command
	// The status byte the tuner is set up with. Its signal bit, 0x40, does not count: it is
	// cleared or set by the reception, as in 0x46 to 0x06 and 0x06 to 0x46, while the other bits
	// pass through, as in 0x86 to 0xC6.
	uint8 given;
	uint8 status;
};


// The settling rows pin down the boundary: after 19999 of 20000 microseconds there is no signal
// yet, and at exactly 20000 there is.
const reception_case kReceptionCases[] = {
	{{"NothingTunedYet"}, {}, 0, 0, 0x46, 0x06},
	{{"OnTheStation"}, {kOn100}, 0, 0, 0x06, 0x46},
	{{"AddOnBuildSetOnTheStation"}, {kAddOnOn100}, 0, 0, 0x06, 0x46},
	{{"TwoStepsAboveIsInside"}, {kTwoStepsAbove}, 0, 0, 0x06, 0x46},
	{{"ThreeStepsAboveIsOutside"}, {kThreeStepsAbove}, 0, 0, 0x46, 0x06},
	{{"TwoStepsBelowIsInside"}, {kTwoStepsBelow}, 0, 0, 0x06, 0x46},
	{{"ThreeStepsBelowIsOutside"}, {kThreeStepsBelow}, 0, 0, 0x46, 0x06},
	{{"OtherBitsStayAsGiven"}, {kOn100}, 0, 0, 0x86, 0xC6},
	{{"TVBandReceivesNoStation"}, {kTVBandOn100}, 0, 0, 0x46, 0x06},
	{{"OffCommandReceivesNoStation"}, {kOn100, kOff}, 0, 0, 0x46, 0x06},
	{{"DividerHasFifteenBits"}, {kTopBitOn100}, 0, 0, 0x06, 0x46},
	{{"LastCommandCounts"}, {kOn100, kThreeStepsAbove}, 0, 0, 0x46, 0x06},
	{{"ShortCommandKeepsTheFrequency"}, {kOn100, kShort}, 0, 0, 0x06, 0x46},
	{{"NotYetSettled"}, {kOn100}, kSettle, kSettle - 1, 0x46, 0x06},
	{{"SettledAfterTheSettlingTime"}, {kOn100}, kSettle, kSettle, 0x06, 0x46},
	{{"SettledOffTheStation"}, {kThreeStepsAbove}, kSettle, kSettle, 0x46, 0x06},
	{{"EachCommandSettlesAgain"}, {kOn100, kOn100}, kSettle, 0, 0x46, 0x06},
};

class ReceptionTest : public ::testing::TestWithParam<reception_case> {};


// Between two commands of a row the card's time runs on by the settling time, so that only
// the wait after the last one decides.
TEST_P(ReceptionTest, SetsTheSignalBitWithinTheCaptureRangeOnceSettled)
{
	const reception_case& row = GetParam();
	bigtime_t now = 0;
	// Stations are given in kHz, so 100000 is 100.0 MHz. The clock function captures the variable
	// by reference, so adding to it moves the reception's time on.
	SAA713xSimReception reception({100000}, row.settle, [&now] { return now; });
	for (size_t i = 0; i < row.commands.size(); i++) {
		if (i > 0)
			now += row.settle;
		// Every command starts the settling anew. In EachCommandSettlesAgain the second one comes
		// at 20000, when the first has settled, and with no wait after it the signal is gone
		// again.
		reception.Tune(row.commands[i]);
	}
	now += row.waited;

	EXPECT_EQ(reception.Status(row.given), row.status);
}


INSTANTIATE_TEST_SUITE_P(Statuses, ReceptionTest, ::testing::ValuesIn(kReceptionCases), RowName());


// Two stations whose capture ranges touch: the signal holds across both, and stops past the
// second.
TEST(ReceptionStationsTest, EveryStationHasItsOwnCaptureRange)
{
	// The stations are 250 kHz apart, which is four steps: their ranges are 2258 to 2262 and 2262
	// to 2266, sharing one divider. With no settling time a clock that stands still is enough.
	SAA713xSimReception reception({100000, 100250}, 0, [] { return bigtime_t(0); });
	const uint8 kLowDivider = 0xD2;  // 99.875 MHz
	const uint8 kHighDivider = 0xDA; // 100.375 MHz, 125 kHz above the second station
	std::string signals;
	// Runs from one step below the first range to one step above the second, 0xD1 to 0xDB. These
	// 11 dividers give nine signals between two gaps.
	for (uint8 divider = kLowDivider - 1; divider <= kHighDivider + 1; divider++) {
		reception.Tune({0x08, divider, 0x8E, 0x05});
		signals += (reception.Status(0x06) & kSimTunerSignalBit) != 0 ? '+' : '-';
	}
	EXPECT_EQ(signals, "-+++++++++-");
}


struct tuner_line_case : table_row {
	const char* line;
	const char* error; // null: the line is taken
};


// The status, if given, comes right after "tuner"; "stations" and "settle" follow in either order,
// each at most once. A list of stations ends at the word "settle", so "stations settle 5" has an
// empty list and is not a bad frequency.
const tuner_line_case kTunerLines[] = {
	{{"StatusAndStations"}, "i2c 0xC2 tuner 0x86 stations 94.1 101.7 104.355", nullptr},
	{{"StationsWithoutStatus"}, "i2c 0xC2 tuner stations 88", nullptr},
	{{"SettleFirst"}, "i2c 0xC2 tuner settle 20 stations 94.1", nullptr},
	{{"LongestSettle"}, "i2c 0xC2 tuner stations 94.1 settle 60000", nullptr},
	{{"NoStationListed"},
	 "i2c 0xC2 tuner stations",
	 "card:1: 'stations' needs at least one frequency in MHz"},
	{{"NoStationBeforeSettle"},
	 "i2c 0xC2 tuner stations settle 5",
	 "card:1: 'stations' needs at least one frequency in MHz"},
	{{"FourDecimals"},
	 "i2c 0xC2 tuner stations 94.1234",
	 "card:1: bad station frequency '94.1234' (MHz with at most three decimals, like 94.1)"},
	{{"Exponent"},
	 "i2c 0xC2 tuner stations 1e2",
	 "card:1: bad station frequency '1e2' (MHz with at most three decimals, like 94.1)"},
	{{"NoDecimalsAfterPoint"},
	 "i2c 0xC2 tuner stations 94.",
	 "card:1: bad station frequency '94.' (MHz with at most three decimals, like 94.1)"},
	{{"Negative"},
	 "i2c 0xC2 tuner stations -94.1",
	 "card:1: bad station frequency '-94.1' (MHz with at most three decimals, like 94.1)"},
	{{"SettleWithoutStations"},
	 "i2c 0xC2 tuner settle 5",
	 "card:1: 'settle' needs 'stations' on the tuner line"},
	{{"SettleWithoutTime"},
	 "i2c 0xC2 tuner stations 94.1 settle",
	 "card:1: 'settle' needs MS, whole milliseconds from 0 to 60000"},
	{{"SettleTooLong"},
	 "i2c 0xC2 tuner stations 94.1 settle 60001",
	 "card:1: 'settle' needs MS, whole milliseconds from 0 to 60000"},
	{{"SettleTwice"},
	 "i2c 0xC2 tuner stations 94.1 settle 5 settle 6",
	 "card:1: unexpected 'settle'"},
	{{"StationsTwice"},
	 "i2c 0xC2 tuner stations 94.1 settle 5 stations 95",
	 "card:1: unexpected 'stations'"},
	{{"SecondStatus"}, "i2c 0xC2 tuner 0x46 0x47", "card:1: unexpected '0x47'"},
	{{"StatusNotANumber"}, "i2c 0xC2 tuner strong", "card:1: bad number 'strong'"},
};

class TunerLineTest : public ::testing::TestWithParam<tuner_line_case> {};


TEST_P(TunerLineTest, TakesTheReceptionOptionsOrNamesWhatIsWrong)
{
	const tuner_line_case& row = GetParam();
	std::string error;
	// The second argument is the name that begins the messages, followed by the line number, hence
	// "card:1:" in the table.
	std::unique_ptr<SAA713xSimCard> card = SAA713xSimCard::Parse(row.line, "card", &error);
	// Has to return here, because comparing a std::string with a null pointer, as the last check
	// would, is undefined behaviour.
	if (row.error == nullptr) {
		EXPECT_NE(card, nullptr) << error;
		return;
	}
	// A refused line must give no card at all, not one with the options before the mistake.
	EXPECT_EQ(card, nullptr);
	EXPECT_EQ(error, row.error);
}


INSTANTIATE_TEST_SUITE_P(Lines, TunerLineTest, ::testing::ValuesIn(kTunerLines), RowName());

} // namespace
