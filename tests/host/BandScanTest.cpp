// The band scan and the seeks of tunecast-host, run on the add-on over simulated cards in
// virtual time: the stations each reports, and the frequency the add-on is left on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "addon/Corvane2k.h"
#include "host/BandScan.h"
#include "tests/shared_helpers/CapturedOutput.h"
#include "tests/shared_helpers/SimCardFixture.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

// The card's tuner and the default card's stations (89.3, 94.2, 101.7 and 106.25 MHz).
const char* const kDefault = nullptr;
const char* const kNoTuner = "pci 1131:7134\n";
const char* const kTunerFailsItsRead = "default\nfault i2c 0xC3 NO_DEVICE\n";
const char* const kNoStations = "pci 1131:7134\ni2c 0xC2 tuner stations 50\n";
const char* const kSignalEverywhere = "pci 1131:7134\ni2c 0xC2 tuner 0x46\n";
const char* const kBandEdges = "pci 1131:7134\ni2c 0xC2 tuner stations 87.5 107.9\n";
const char* const kCloserThanTheCaptureRange = "pci 1131:7134\ni2c 0xC2 tuner stations 94.2 94.3\n";
const char* const kBetweenSteps = "pci 1131:7134\ni2c 0xC2 tuner stations 96.25\n";
const char* const kMixedOffsets = "pci 1131:7134\ni2c 0xC2 tuner stations 87.8 88.95 90.4 92.05 "
								  "93.3 95.55 98.1 100.75 103.2 105.65\n";
const char* const kTwoTenthsApart = "pci 1131:7134\ni2c 0xC2 tuner stations 96.0 96.2\n";
const char* const kAtTheRangesEnd = "pci 1131:7134\ni2c 0xC2 tuner stations 94.5\n";
const char* const kPastTheLastStep = "pci 1131:7134\ni2c 0xC2 tuner stations 94.6\n";
const char* const kClosePair = "pci 1131:7134\ni2c 0xC2 tuner stations 88.875 89.2\n";
const char* const kSettles20 = "pci 1131:7134\ni2c 0xC2 tuner stations 94.2 settle 20\n";

const float kNoneSet = 0.0f;


// The add-on of the host, on the card of a description (null: the built-in default card),
// with the lines the scanner printed: the card library's signal lines left out.
class BandScanFixture {
public:
	explicit BandScanFixture(const char* card)
	{
		if (card != nullptr)
			fSession.UseDescription(card);
		fAddOn.reset(new Corvane2k(0));
	}

	TunecastAddOn&
	AddOn()
	{
		return *fAddOn;
	}

	// Runs the action on a scanner with the settling time and the stop check, from the
	// frequency set before (none when 0), and returns its own lines.
	template <typename Action>
	std::string
	Run(float before, uint32_t settle, Action action, scan_stop_check stop = nullptr)
	{
		if (before != kNoneSet)
			fAddOn->SetFrequency(before);
		BandScanner scanner(fAddOn.get(), settle, nullptr, stop);
		std::istringstream out(CaptureOutput([&] { action(scanner); }).out);
		std::string lines;
		fQueries = 0;
		for (std::string line; std::getline(out, line);) {
			if (line.compare(0, strlen(kSignalLine), kSignalLine) != 0)
				lines += line + "\n";
			else
				fQueries++;
		}
		return lines;
	}

	// The signal queries of the last run, one per step.
	int
	Queries() const
	{
		return fQueries;
	}

private:
	static constexpr const char* kSignalLine = "IsSignalPresent(): ";

	SimCardSession fSession;
	std::unique_ptr<TunecastAddOn> fAddOn;
	int fQueries = 0;
};


struct scan_case : table_row {
	const char* card;
	scan_range range;
	uint32_t settle; // ms
	float before;    // the frequency set before the scan
	const char* lines;
	float after; // the frequency the scan leaves set
};


// The add-on tunes 50 to 112.5 kHz low, so a station is caught on the steps from its own
// frequency up to 200 kHz above it, and the middle of that run is reported.
const scan_case kScanCases[] = {
	{{"DefaultCard"},
	 kDefault,
	 kFMBand,
	 0,
	 kNoneSet,
	 "station: 89.35 MHz\nstation: 94.30 MHz\nstation: 101.80 MHz\nstation: 106.30 MHz\n"
	 "scan: 4 stations between 87.50 and 107.90 MHz\n",
	 89.35f},
	{{"TunesBackToTheFrequencySetBefore"},
	 kDefault,
	 {94000, 95000, 100},
	 0,
	 100.0f,
	 "station: 94.30 MHz\nscan: 1 stations between 94.00 and 95.00 MHz\n",
	 100.0f},
	{{"StationsAtTheBandEdges"},
	 kBandEdges,
	 kFMBand,
	 0,
	 kNoneSet,
	 "station: 87.60 MHz\nstation: 107.90 MHz\nscan: 2 stations between 87.50 and 107.90 MHz\n",
	 87.6f},
	{{"StationsCloserThanTheCaptureRangeAreOne"},
	 kCloserThanTheCaptureRange,
	 kFMBand,
	 0,
	 kNoneSet,
	 "station: 94.30 MHz\nscan: 1 stations between 87.50 and 107.90 MHz\n",
	 94.3f},
	{{"TenStationsAtMixedOffsets"},
	 kMixedOffsets,
	 kFMBand,
	 0,
	 kNoneSet,
	 "station: 87.85 MHz\nstation: 89.05 MHz\nstation: 90.50 MHz\nstation: 92.10 MHz\n"
	 "station: 93.35 MHz\nstation: 95.60 MHz\nstation: 98.15 MHz\nstation: 100.80 MHz\n"
	 "station: 103.30 MHz\nstation: 105.75 MHz\n"
	 "scan: 10 stations between 87.50 and 107.90 MHz\n",
	 87.85f},
	{{"TwoStationsTwoTenthsApart"},
	 kTwoTenthsApart,
	 kFMBand,
	 0,
	 kNoneSet,
	 "station: 96.20 MHz\nscan: 1 stations between 87.50 and 107.90 MHz\n",
	 96.2f},
	{{"StationAtTheRangesEnd"},
	 kAtTheRangesEnd,
	 {94000, 94500, 100},
	 0,
	 kNoneSet,
	 "station: 94.50 MHz\nscan: 1 stations between 94.00 and 94.50 MHz\n",
	 94.5f},
	// The range ends between two steps, where a station is heard that its last step is not.
	{{"StationHeardOnlyPastTheLastStep"},
	 kPastTheLastStep,
	 {94000, 94550, 100},
	 0,
	 100.0f,
	 "scan: 0 stations between 94.00 and 94.55 MHz\n",
	 100.0f},
	{{"StationBetweenTwoSteps"},
	 kBetweenSteps,
	 kFMBand,
	 0,
	 kNoneSet,
	 "station: 96.30 MHz\nscan: 1 stations between 87.50 and 107.90 MHz\n",
	 96.3f},
	{{"StationBetweenStepsWiderThanItsCaptureRange"},
	 kBetweenSteps,
	 {95000, 97000, 500},
	 0,
	 95.0f,
	 "scan: 0 stations between 95.00 and 97.00 MHz\n",
	 95.0f},
	{{"StepsOfTenKilohertz"},
	 kDefault,
	 {101500, 102000, 10},
	 0,
	 kNoneSet,
	 "station: 101.80 MHz\nscan: 1 stations between 101.50 and 102.00 MHz\n",
	 101.8f},
	{{"NoStationsLeavesTheLastStep"},
	 kNoStations,
	 kFMBand,
	 0,
	 kNoneSet,
	 "scan: 0 stations between 87.50 and 107.90 MHz\n",
	 107.9f},
	{{"NoTuner"},
	 kNoTuner,
	 kFMBand,
	 0,
	 94.2f,
	 "scan: 0 stations between 87.50 and 107.90 MHz\n",
	 94.2f},
	{{"TunerFailsItsRead"},
	 kTunerFailsItsRead,
	 kFMBand,
	 0,
	 94.2f,
	 "scan: 0 stations between 87.50 and 107.90 MHz\n",
	 94.2f},
	{{"TunerWithoutStationsHasASignalEverywhere"},
	 kSignalEverywhere,
	 kFMBand,
	 0,
	 kNoneSet,
	 "station: 97.70 MHz\nscan: 1 stations between 87.50 and 107.90 MHz\n",
	 97.7f},
	{{"WaitsTheSettlingTime"},
	 kSettles20,
	 {94000, 95000, 100},
	 20,
	 kNoneSet,
	 "station: 94.30 MHz\nscan: 1 stations between 94.00 and 95.00 MHz\n",
	 94.3f},
	{{"WaitTooShortToSettle"},
	 kSettles20,
	 {94000, 95000, 100},
	 19,
	 kNoneSet,
	 "scan: 0 stations between 94.00 and 95.00 MHz\n",
	 95.0f},
};

class BandScanTest : public ::testing::TestWithParam<scan_case> {};


// The default scan and the fine scan find the same stations at the same centres and leave
// the same frequency set.
TEST_P(BandScanTest, ReportsEachStationOnceAndTunesBack)
{
	const scan_case& row = GetParam();
	for (bool fine : {false, true}) {
		SCOPED_TRACE(fine ? "fine scan" : "scan");
		BandScanFixture host(row.card);
		std::string lines = host.Run(row.before, row.settle, [&](BandScanner& scanner) {
			fine ? scanner.FineScan(row.range) : scanner.Scan(row.range);
		});

		EXPECT_EQ(lines, row.lines);
		EXPECT_EQ(host.AddOn().GetFrequency(), row.after);
	}
}


// On the default band the default scan tunes 90 of the fine scan's 205 steps: 83 for a first
// pass every 0.25 MHz and the band's ends, less the pass frequencies that the stations' silent
// ends stand for, and two or three more tunings for each of the card's four stations.
TEST(BandScanSteps, DefaultScanTunesLessThanHalfTheFineScansSteps)
{
	BandScanFixture host(kDefault);
	host.Run(kNoneSet, 0, [](BandScanner& scanner) { scanner.FineScan(kFMBand); });
	int fine = host.Queries();
	host.Run(kNoneSet, 0, [](BandScanner& scanner) { scanner.Scan(kFMBand); });

	EXPECT_EQ(fine, 205);
	EXPECT_LE(host.Queries(), 90);
}


// A card description whose tuner receives the stations (kHz).
std::string
StationsCard(const std::vector<int32_t>& stations)
{
	std::string text = "pci 1131:7134\ni2c 0xC2 tuner";
	if (!stations.empty())
		text += " stations";
	for (int32_t kHz : stations) {
		char station[16];
		snprintf(station, sizeof(station), " %d.%03d", static_cast<int>(kHz / 1000),
				 static_cast<int>(kHz % 1000));
		text += station;
	}
	return stations.empty() ? "pci 1131:7134\ni2c 0xC2 tuner stations 50\n" : text + "\n";
}


std::string
ScanLines(const std::vector<int32_t>& stations, bool fine)
{
	std::string card = StationsCard(stations);
	BandScanFixture host(card.c_str());
	return host.Run(kNoneSet, 0, [&](BandScanner& scanner) {
		fine ? scanner.FineScan(kFMBand) : scanner.Scan(kFMBand);
	});
}


// Fifty stations 0.325 to 0.525 MHz apart, 88.875 and 89.2 MHz among them: their capture
// ranges do not overlap, so each is a station of its own, reported by both scans where a scan
// of a card with that station alone reports it.
TEST(BandScanCloseStations, EachIsReportedAtItsOwnCentre)
{
	std::vector<int32_t> stations = {87600, 88000, 88500, 88875, 89200};
	const int32_t kSpacings[] = {325, 400, 525, 350, 450};
	for (size_t i = 0; stations.size() < 50; i++)
		stations.push_back(stations.back() + kSpacings[i % 5]);
	ASSERT_LE(stations.back(), kFMBand.to);

	std::string expected;
	for (int32_t kHz : stations) {
		std::string alone = ScanLines({kHz}, true);
		expected += alone.substr(0, alone.find("scan: "));
	}
	expected += "scan: 50 stations between 87.50 and 107.90 MHz\n";
	EXPECT_EQ(ScanLines(stations, true), expected);
	EXPECT_EQ(ScanLines(stations, false), expected);
}


// Cards of 0 to 50 stations at places of a fixed pseudo-random sequence, no two closer than
// 0.26 MHz (their capture ranges apart, close pairs among them): the default scan reports what
// the fine scan does.
TEST(BandScanCloseStations, DefaultScanFindsWhatTheFineScanFinds)
{
	uint32_t seed = 12345;
	auto next = [&seed](uint32_t below) {
		seed = seed * 1103515245u + 12345u;
		return (seed >> 8) % below;
	};
	for (int card = 0; card < 24; card++) {
		size_t count = card == 0 ? 0 : next(51);
		std::vector<int32_t> stations;
		int32_t kHz = 85500 + static_cast<int32_t>(next(400));
		while (stations.size() < count && kHz <= 108000) {
			stations.push_back(kHz);
			kHz += 260 + static_cast<int32_t>(next(card % 2 == 0 ? 120 : 900));
		}
		SCOPED_TRACE(StationsCard(stations));
		EXPECT_EQ(ScanLines(stations, false), ScanLines(stations, true));
	}
}


INSTANTIATE_TEST_SUITE_P(Scans, BandScanTest, ::testing::ValuesIn(kScanCases), RowName());


struct seek_case : table_row {
	const char* card;
	float before;
	bool up;
	const char* line;
	float after;
};


const seek_case kSeekCases[] = {
	{{"UpLeavesTheStationItStartsOn"}, kDefault, 94.2f, true, "seek-up: 101.80 MHz\n", 101.8f},
	{{"DownLeavesTheStationItStartsOn"}, kDefault, 94.2f, false, "seek-down: 89.35 MHz\n", 89.35f},
	{{"UpFromBetweenStations"}, kDefault, 98.0f, true, "seek-up: 101.80 MHz\n", 101.8f},
	{{"DownFromBetweenStations"}, kDefault, 98.0f, false, "seek-down: 94.30 MHz\n", 94.3f},
	{{"UpFromNoFrequencyStartsAtTheBand"},
	 kDefault,
	 kNoneSet,
	 true,
	 "seek-up: 89.35 MHz\n",
	 89.35f},
	{{"UpToTheBandsTop"}, kBandEdges, 100.0f, true, "seek-up: 107.90 MHz\n", 107.9f},
	{{"DownToTheBandsBottom"}, kBandEdges, 100.0f, false, "seek-down: 87.60 MHz\n", 87.6f},
	{{"NoneAbove"}, kDefault, 106.3f, true, "seek-up: no station above 106.30 MHz\n", 106.3f},
	{{"NoneBelow"}, kDefault, 89.0f, false, "seek-down: no station below 89.00 MHz\n", 89.0f},
	{{"NoneWithoutATuner"}, kNoTuner, 94.2f, true, "seek-up: no station above 94.20 MHz\n", 94.2f},
	// Close stations heard on one run of steps are two: a seek goes to the nearest, and from
	// one to the other, each at its own centre.
	{{"UpToTheFirstOfAClosePair"}, kClosePair, 88.0f, true, "seek-up: 88.95 MHz\n", 88.95f},
	{{"UpFromOneOfAClosePairToTheOther"}, kClosePair, 88.95f, true, "seek-up: 89.30 MHz\n", 89.3f},
	{{"DownToTheSecondOfAClosePair"}, kClosePair, 90.0f, false, "seek-down: 89.30 MHz\n", 89.3f},
	{{"DownFromOneOfAClosePairToTheOther"},
	 kClosePair,
	 89.3f,
	 false,
	 "seek-down: 88.95 MHz\n",
	 88.95f},
};

class SeekTest : public ::testing::TestWithParam<seek_case> {};


TEST_P(SeekTest, TunesToTheNextStationOrBack)
{
	const seek_case& row = GetParam();
	BandScanFixture host(row.card);
	std::string lines = host.Run(row.before, 0, [&](BandScanner& scanner) {
		scanner.Seek(row.up, row.up ? "seek-up" : "seek-down");
	});

	EXPECT_EQ(lines, row.line);
	EXPECT_EQ(host.AddOn().GetFrequency(), row.after);
}


INSTANTIATE_TEST_SUITE_P(Seeks, SeekTest, ::testing::ValuesIn(kSeekCases), RowName());


// A stop check that answers true from its call number sStopAt on.
int sStopChecks = 0;
int sStopAt = 0;


bool
StopAtCheck()
{
	return ++sStopChecks >= sStopAt;
}


struct stop_case : table_row {
	int stopAt; // the check that answers true first
	bool seek;  // seek-up from before, or a scan of 94 to 95 MHz
	bool fine;  // the scan tunes every step
	float before;
	const char* lines;
	int steps;
	float after;
};


// The default card's station at 94.2 MHz is heard on the steps 94.2 to 94.4 and reported at
// the step after them; the default scan tunes 94.0 and 94.25, then 94.2, 94.1, 94.4 and 94.5
// (94.3 lies within 0.25 MHz of the silent 94.1 and the heard 94.25: it hears).
const stop_case kStopCases[] = {
	{{"ScanBeforeItsFirstStep"}, 1, false, false, 100.0f, "", 0, 100.0f},
	{{"ScanAfterAStation"}, 7, false, false, 100.0f, "station: 94.30 MHz\n", 6, 100.0f},
	{{"ScanInsideAStationReportsNone"}, 5, false, false, 100.0f, "", 4, 100.0f},
	{{"ScanWithNoFrequencySetStaysOnItsLastStep"}, 3, false, false, kNoneSet, "", 2, 94.25f},
	{{"FineScanWithNoFrequencySetStaysOnItsLastStep"}, 3, false, true, kNoneSet, "", 2, 94.1f},
	{{"FineScanAfterAStation"}, 7, false, true, 100.0f, "station: 94.30 MHz\n", 6, 100.0f},
	{{"SeekAfterLeavingItsStation"}, 3, true, false, 94.2f, "", 2, 94.2f},
};

class StopTest : public ::testing::TestWithParam<stop_case> {};


TEST_P(StopTest, StopsAtTheNextStepPrintsNoResultAndTunesBack)
{
	const stop_case& row = GetParam();
	BandScanFixture host(kDefault);
	sStopChecks = 0;
	sStopAt = row.stopAt;
	std::string lines = host.Run(
		row.before, 0,
		[&](BandScanner& scanner) {
			if (row.seek)
				scanner.Seek(true, "seek-up");
			else if (row.fine)
				scanner.FineScan({94000, 95000, 100});
			else
				scanner.Scan({94000, 95000, 100});
		},
		StopAtCheck);

	EXPECT_EQ(lines, row.lines);
	EXPECT_EQ(host.Queries(), row.steps);
	EXPECT_EQ(sStopChecks, row.stopAt);
	EXPECT_EQ(host.AddOn().GetFrequency(), row.after);
}


INSTANTIATE_TEST_SUITE_P(Stops, StopTest, ::testing::ValuesIn(kStopCases), RowName());


// The card under the add-on, put into D3 by the stop check before the scan's step sStepOfD3,
// as another program might.
SAA713xSimCard* sCardToPowerDown = nullptr;
int sStepOfD3 = 0;


bool
PowerDownAtItsStep()
{
	if (--sStepOfD3 == 0)
		sCardToPowerDown->BusWriteConfig(sCardToPowerDown->Chip(), 0x44, 1, 0x03);
	return false;
}


// A card put into D3 under a scan reads all ones: the add-on says so once, becomes unusable,
// and the scan stops there without a result, where it took every 0xFF for a signal.
TEST(BandScanLostCardTest, ScanOfACardPutIntoD3StopsWithoutAResult)
{
	for (bool fine : {false, true}) {
		SCOPED_TRACE(fine ? "fine scan" : "scan");
		SimCardSession session;
		Corvane2k addOn(0);
		sCardToPowerDown = &session.Card();
		sStepOfD3 = 25;
		BandScanner scanner(&addOn, 0, nullptr, PowerDownAtItsStep);
		captured_output output =
			CaptureOutput([&] { fine ? scanner.FineScan(kFMBand) : scanner.Scan(kFMBand); });

		std::string results;
		std::istringstream out(output.out);
		for (std::string line; std::getline(out, line);) {
			if (line.rfind("IsSignalPresent(): ", 0) != 0)
				results += line + "\n";
			EXPECT_EQ(std::string::npos, line.find("0xFF")) << line;
		}
		EXPECT_EQ("station: 89.35 MHz\n", results);
		const std::string line =
			"The card does not answer: it is in power state D3 (PM State = 0x3).\n";
		size_t at = output.err.find(line);
		EXPECT_NE(std::string::npos, at) << output.err;
		EXPECT_EQ(std::string::npos, output.err.find(line, at + 1)) << output.err;
		EXPECT_NE(kInitCheckUsable, addOn.InitCheck());
	}
}


// The progress line stands while the tuner settles and is wiped before each query, so that
// the card library's line for the query starts on a clean line.
TEST(BandScanProgressTest, ShowsEachFrequencyAndWipesItBeforeTheQuery)
{
	SimCardSession session;
	Corvane2k addOn(0);
	char* text = nullptr;
	size_t size = 0;
	FILE* progress = open_memstream(&text, &size);
	ASSERT_NE(progress, nullptr);
	std::string out = CaptureOutput([&] {
						  BandScanner(&addOn, 0, progress).Scan({94000, 94100, 100});
					  }).out;
	fclose(progress);
	std::string shown(text, size);
	free(text);

	const std::string kWipe = "\r                 \r";
	EXPECT_EQ(shown, "\rtuning 94.00 MHz" + kWipe + "\rtuning 94.10 MHz" + kWipe);
	EXPECT_EQ(out, "IsSignalPresent(): read=0x6\nIsSignalPresent(): read=0x6\n"
				   "scan: 0 stations between 94.00 and 94.10 MHz\n");
}


struct range_case : table_row {
	const char* text;
	bool taken;
	scan_range range;
};


const range_case kRangeCases[] = {
	{{"Band"}, "87.5:107.9:0.1", true, {87500, 107900, 100}},
	{{"WholeAddOnRange"}, "85:108:23", true, {85000, 108000, 23000}},
	{{"OneFrequency"}, "94.1:94.1:0.01", true, {94100, 94100, 10}},
	{{"RoundedToTheKilohertz"}, "94.1004:94.2:0.0506", true, {94100, 94200, 51}},
	{{"FromAboveTo"}, "94.2:94.1:0.1", false, {}},
	{{"BelowTheAddOnRange"}, "84.99:90:0.1", false, {}},
	{{"AboveTheAddOnRange"}, "100:108.01:0.1", false, {}},
	{{"ZeroStep"}, "94:95:0", false, {}},
	{{"StepBelowTenKilohertz"}, "94:95:0.009", false, {}},
	{{"StepWiderThanTheRange"}, "85:108:23.01", false, {}},
	{{"NegativeStep"}, "94:95:-0.1", false, {}},
	{{"NotANumber"}, "94:abc:0.1", false, {}},
	{{"NotFinite"}, "94:inf:0.1", false, {}},
	{{"TwoFields"}, "94:95", false, {}},
	{{"FourFields"}, "94:95:0.1:1", false, {}},
	{{"EmptyField"}, "94::0.1", false, {}},
	{{"Empty"}, "", false, {}},
	{{"Hexadecimal"}, "0x5E:0x5F:0.1", false, {}},
};

class ScanRangeTest : public ::testing::TestWithParam<range_case> {};


TEST_P(ScanRangeTest, TakesOnlyARangeTheAddOnAccepts)
{
	const range_case& row = GetParam();
	scan_range range = {};
	ASSERT_EQ(ParseScanRange(row.text, &range), row.taken);
	if (!row.taken)
		return;
	EXPECT_EQ(range.from, row.range.from);
	EXPECT_EQ(range.to, row.range.to);
	EXPECT_EQ(range.step, row.range.step);
}


INSTANTIATE_TEST_SUITE_P(Ranges, ScanRangeTest, ::testing::ValuesIn(kRangeCases), RowName());


struct megahertz_case : table_row {
	const char* text;
	bool taken;
	double megahertz;
};


const std::string kDigitsBeyondADouble(400, '9');

// The host's one syntax of a number of MHz, as set-frequency and the scan ranges read it.
const megahertz_case kMegahertzCases[] = {
	{{"Whole"}, "94", true, 94.0},
	{{"Fraction"}, "94.125", true, 94.125},
	{{"Zero"}, "0", true, 0.0},
	{{"Hexadecimal"}, "0x5E", false, 0},
	{{"HexadecimalFloat"}, "0x5.Ep4", false, 0},
	{{"Exponent"}, "9.41e1", false, 0},
	{{"Plus"}, "+94", false, 0},
	{{"Minus"}, "-0", false, 0},
	{{"LeadingSpace"}, " 94", false, 0},
	{{"TrailingPoint"}, "94.", false, 0},
	{{"LeadingPoint"}, ".5", false, 0},
	{{"Infinity"}, "inf", false, 0},
	{{"NotANumber"}, "nan", false, 0},
	{{"DigitsBeyondADouble"}, kDigitsBeyondADouble.c_str(), false, 0},
};

class MegahertzTest : public ::testing::TestWithParam<megahertz_case> {};


TEST_P(MegahertzTest, TakesDecimalDigitsWithAnOptionalFractionOnly)
{
	const megahertz_case& row = GetParam();
	double megahertz = -1;
	ASSERT_EQ(ParseMegahertz(row.text, &megahertz), row.taken);
	if (row.taken) {
		EXPECT_EQ(megahertz, row.megahertz);
	}
}


INSTANTIATE_TEST_SUITE_P(Numbers, MegahertzTest, ::testing::ValuesIn(kMegahertzCases), RowName());

} // namespace
