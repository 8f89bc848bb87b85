// tunecast-host run end to end: it loads Corvane2k-sim.so (or a module that is not a proper
// add-on) and runs the operations of its command line; both streams and the exit status are
// compared.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/shared_helpers/Program.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

const char* const kUsage =
	"usage: tunecast-host [--settle MS] PLUGIN [OPERATION ...]\n"
	"Loads the radio plug-in file PLUGIN, creates its add-on and runs the operations in order.\n"
	"--settle MS: scans and seeks wait MS milliseconds after each tuning (default 50).\n"
	"operations: version name open is-opened close init-check capabilities is-muted mute=0|1 "
	"volume set-volume=N frequency set-frequency=MHZ signal stereo scan scan=FROM:TO:STEP "
	"fine-scan fine-scan=FROM:TO:STEP seek-up seek-down\n";

// What the add-on build's driver client reports while the add-on lives on the default card.
const char* const kDriverLines = ">>> PCIDriver Opened.\n"
								 ">>> PCIDriver Mapped Memory: SAA713x_Registers.\n"
								 "<<< PCIDriver Unmapped Memory: SAA713x_Registers.\n"
								 "<<< PCIDriver closed.\n";

struct host_case : table_row {
	const char* card; // a card description; null: the built-in default card
	std::vector<std::string> arguments;
	int status;
	std::string out;
	std::string err;
};


class HostTest : public ::testing::TestWithParam<host_case> {};


TEST_P(HostTest, PrintsTheResultsAndExitStatus)
{
	const host_case& row = GetParam();
	TemporaryFile card(row.card != nullptr ? row.card : "");
	TemporaryFile trace;
	program_run run;
	run.arguments = row.arguments;
	run.environment = {std::string("SAA713X_SIM_CARD=") + (row.card != nullptr ? card.Path() : ""),
					   "SAA713X_SIM_TRACE=" + trace.Path()};

	program_result result = RunProgram(TUNECAST_HOST_PATH, run);
	ASSERT_TRUE(result.exited);
	EXPECT_EQ(result.status, row.status);
	EXPECT_EQ(result.out, row.out);
	EXPECT_EQ(result.err, row.err);
	// No bad access, and none that a function in D3 would not decode.
	for (const std::string& line : trace.Lines()) {
		EXPECT_EQ(line.find(" BAD"), std::string::npos) << line;
		EXPECT_EQ(line.find(" D3"), std::string::npos) << line;
	}
}


INSTANTIATE_TEST_SUITE_P(
	Runs, HostTest,
	::testing::Values(host_case{"TunesTheDefaultCard",
								nullptr,
								{CORVANE2K_SIM_PATH, "init-check", "open", "is-opened",
								 "set-frequency=101.7", "frequency", "signal"},
								0,
								"init-check: 0\n"
								"is-opened: true\n"
								"frequency: 101.699997\n"
								"IsSignalPresent(): read=0x46\n"
								"signal: true\n",
								kDriverLines},
					  host_case{"FixedAnswers",
								nullptr,
								{CORVANE2K_SIM_PATH, "version", "name", "capabilities", "is-muted",
								 "mute=0", "is-muted", "volume", "set-volume=50", "volume",
								 "stereo", "close", "is-opened", "frequency"},
								0,
								"version: Corvane 2000 FM v1.0, by the saa713x project\n"
								"name: Corvane 2k FM\n"
								"capabilities: 0xC1\n"
								"is-muted: true\n"
								"is-muted: true\n"
								"volume: 0\n"
								"volume: 0\n"
								"stereo: true\n"
								"is-opened: false\n"
								"frequency: 0.000000\n",
								kDriverLines},
					  // The add-on brings a card left in D3 to D0 before it sets it up.
					  host_case{"TunesACardLeftInD3",
								"pci 1131:7134 power 0x03\ni2c 0xC2 tuner 0x46\n",
								{CORVANE2K_SIM_PATH, "init-check", "set-frequency=101.7", "signal"},
								0,
								"init-check: 0\n"
								"IsSignalPresent(): read=0x46\n"
								"signal: true\n",
								kDriverLines},
					  // A card whose power state cannot be read may be in D3, where every
					  // read answers 0xFF, the tuner's signal bit included: the add-on is
					  // unusable rather than finding stations on every step.
					  host_case{"CardWhosePowerStateCannotBeRead",
								"pci 1131:7134 power 0x03\nfault config-read\n",
								{"--settle", "0", CORVANE2K_SIM_PATH, "init-check", "seek-up"},
								3,
								"init-check: -1\n",
								">>> PCIDriver Opened.\n"
								"tunecast-host: init-check: the add-on has no usable card "
								"(saa713x-list shows what stands in the way of a real one)\n"
								"tunecast-host: seek-up: the add-on has no usable card "
								"(saa713x-list shows what stands in the way of a real one)\n"
								"<<< PCIDriver closed.\n"},
					  host_case{"CardWithoutSupportedChip",
								"pci 1131:7146\n",
								{CORVANE2K_SIM_PATH, "init-check", "open", "is-opened",
								 "set-frequency=80", "frequency", "signal"},
								0,
								"init-check: -1\n"
								"is-opened: false\n"
								"frequency: 80.000000\n"
								"signal: false\n",
								">>> PCIDriver Opened.\n"
								"tunecast-host: init-check: the add-on has no usable card "
								"(saa713x-list shows what stands in the way of a real one)\n"
								"<<< PCIDriver closed.\n"},
					  // What the host parsed, as an add-on that keeps it answers it back.
					  host_case{"PassesTheParsedValues",
								nullptr,
								{TUNECAST_RECORDING_ADDON_PATH, "is-muted", "mute=1", "is-muted",
								 "mute=0", "is-muted", "set-volume=4294967295", "volume",
								 "set-volume=0", "volume", "set-frequency=0", "frequency"},
								0,
								"is-muted: false\n"
								"is-muted: true\n"
								"is-muted: false\n"
								"volume: 4294967295\n"
								"volume: 0\n"
								"frequency: 0.000000\n",
								""},
					  host_case{"Help", nullptr, {"--help"}, 0, kUsage, ""}),
	RowName());


const char* const kFrequencyHint = "expected a frequency in MHz from 0 to 2147483\n";

// Every refusal happens before anything runs: a bad command line before the plug-in is loaded.
INSTANTIATE_TEST_SUITE_P(
	Failures, HostTest,
	::testing::Values(
		host_case{"NoArguments", nullptr, {}, 2, "", kUsage},
		host_case{
			"MissingPlugin",
			nullptr,
			{"/nonexistent/Corvane2k.so", "version"},
			1,
			"",
			"tunecast-host: cannot load plug-in: /nonexistent/Corvane2k.so: cannot open shared "
			"object file: No such file or directory\n"},
		host_case{"NoEntryPoint",
				  nullptr,
				  {TUNECAST_NO_ENTRY_POINT_PATH, "version"},
				  1,
				  "",
				  std::string("tunecast-host: ") + TUNECAST_NO_ENTRY_POINT_PATH +
					  " has no entry point instantiate_tunecast_addon\n"},
		host_case{"NoAddOnCreated",
				  nullptr,
				  {TUNECAST_NULL_ADDON_PATH, "version"},
				  1,
				  "",
				  std::string("tunecast-host: the entry point of ") + TUNECAST_NULL_ADDON_PATH +
					  " created no add-on\n"},
		host_case{"UnknownOperation",
				  nullptr,
				  {CORVANE2K_SIM_PATH, "version", "tune=101.7"},
				  2,
				  "",
				  "tunecast-host: unknown operation 'tune' (tunecast-host --help lists them)\n"},
		host_case{"MissingValue",
				  nullptr,
				  {CORVANE2K_SIM_PATH, "mute"},
				  2,
				  "",
				  "tunecast-host: mute needs a value: mute=0|1 (0 or 1)\n"},
		host_case{"FlagNeitherZeroNorOne",
				  nullptr,
				  {TUNECAST_RECORDING_ADDON_PATH, "mute=2"},
				  2,
				  "",
				  "tunecast-host: bad value '2' for mute: expected 0 or 1\n"},
		host_case{"FlagWithMoreThanItsDigit",
				  nullptr,
				  {TUNECAST_RECORDING_ADDON_PATH, "mute=10"},
				  2,
				  "",
				  "tunecast-host: bad value '10' for mute: expected 0 or 1\n"},
		host_case{"ValueNotTaken",
				  nullptr,
				  {CORVANE2K_SIM_PATH, "signal=1"},
				  2,
				  "",
				  "tunecast-host: signal takes no value\n"},
		host_case{"FrequencyNotANumber",
				  nullptr,
				  {CORVANE2K_SIM_PATH, "set-frequency=abc", "frequency"},
				  2,
				  "",
				  std::string("tunecast-host: bad value 'abc' for set-frequency: ") +
					  kFrequencyHint},
		host_case{"FrequencyNotFinite",
				  nullptr,
				  {CORVANE2K_SIM_PATH, "set-frequency=inf", "frequency"},
				  2,
				  "",
				  std::string("tunecast-host: bad value 'inf' for set-frequency: ") +
					  kFrequencyHint},
		host_case{"FrequencyInHexadecimal",
				  nullptr,
				  {CORVANE2K_SIM_PATH, "set-frequency=0x5E", "frequency"},
				  2,
				  "",
				  std::string("tunecast-host: bad value '0x5E' for set-frequency: ") +
					  kFrequencyHint},
		host_case{"FrequencyNegative",
				  nullptr,
				  {CORVANE2K_SIM_PATH, "set-frequency=-1", "frequency"},
				  2,
				  "",
				  std::string("tunecast-host: bad value '-1' for set-frequency: ") +
					  kFrequencyHint},
		host_case{"FrequencyWhoseKilohertzPassThirtyTwoBits",
				  nullptr,
				  {CORVANE2K_SIM_PATH, "set-frequency=4294967.3", "frequency"},
				  2,
				  "",
				  std::string("tunecast-host: bad value '4294967.3' for set-frequency: ") +
					  kFrequencyHint},
		host_case{"FrequencyFarAboveTheBand",
				  nullptr,
				  {CORVANE2K_SIM_PATH, "set-frequency=3e9", "frequency"},
				  2,
				  "",
				  std::string("tunecast-host: bad value '3e9' for set-frequency: ") +
					  kFrequencyHint},
		host_case{"FrequencyBeyondSinglePrecision",
				  nullptr,
				  {CORVANE2K_SIM_PATH, "set-frequency=1e300", "frequency"},
				  2,
				  "",
				  std::string("tunecast-host: bad value '1e300' for set-frequency: ") +
					  kFrequencyHint},
		host_case{
			"VolumeTooLarge",
			nullptr,
			{CORVANE2K_SIM_PATH, "set-volume=4294967296"},
			2,
			"",
			"tunecast-host: bad value '4294967296' for set-volume: expected a whole number from 0 "
			"to 4294967295\n"},
		host_case{"VolumeNegative",
				  nullptr,
				  {CORVANE2K_SIM_PATH, "set-volume=-1"},
				  2,
				  "",
				  "tunecast-host: bad value '-1' for set-volume: expected a whole number from 0 to "
				  "4294967295\n"}),
	RowName());


// The card library's line for each signal query of a scan or seek.
const char* const kNoSignal = "IsSignalPresent(): read=0x6\n";
const char* const kSignal = "IsSignalPresent(): read=0x46\n";

const char* const kRangeHint =
	"expected FROM:TO:STEP in MHz with 85 <= FROM <= TO <= 108 and 0.01 <= STEP <= 23\n";
const char* const kSettleError =
	"tunecast-host: --settle needs MS, whole milliseconds from 0 to 60000\n";


std::string
Lines(std::initializer_list<const char*> lines)
{
	std::string text;
	for (const char* line : lines)
		text += line;
	return text;
}


// The host's line for an operation on an add-on whose InitCheck() is -1.
std::string
NoCardLine(const char* word)
{
	return std::string("tunecast-host: ") + word +
		   ": the add-on has no usable card (saa713x-list shows what stands in the way of a "
		   "real one)\n";
}


// The default card's station at 101.7 MHz, as the add-on catches it on the steps of 0.1 MHz,
// and the scan's own lines. The scan then tunes to the station, as nothing was set before.
// The fine scan tunes 101.5 to 102.0 in order; the scan 101.5 and 101.75, then 101.7 and 101.6
// below the hit, then 101.9 and 102.0 (101.8 lies within 0.25 MHz of the silent 101.6: it hears).
const std::string kFineScan101 =
	Lines({kNoSignal, kNoSignal, kSignal, kSignal, kSignal, kNoSignal, "station: 101.80 MHz\n",
		   "scan: 1 stations between 101.50 and 102.00 MHz\n", "frequency: 101.800003\n"});
const std::string kScan101 =
	Lines({kNoSignal, kSignal, kSignal, kNoSignal, kSignal, kNoSignal, "station: 101.80 MHz\n",
		   "scan: 1 stations between 101.50 and 102.00 MHz\n", "frequency: 101.800003\n"});

INSTANTIATE_TEST_SUITE_P(
	Stations, HostTest,
	::testing::Values(
		host_case{"ScanWithoutSettling",
				  nullptr,
				  {"--settle", "0", CORVANE2K_SIM_PATH, "scan=101.5:102:0.1", "frequency"},
				  0,
				  kScan101,
				  kDriverLines},
		host_case{"FineScanWithoutSettling",
				  nullptr,
				  {"--settle", "0", CORVANE2K_SIM_PATH, "fine-scan=101.5:102:0.1", "frequency"},
				  0,
				  kFineScan101,
				  kDriverLines},
		host_case{"ScanWithTheDefaultSettling",
				  nullptr,
				  {CORVANE2K_SIM_PATH, "scan=101.5:102:0.1", "frequency"},
				  0,
				  kScan101,
				  kDriverLines},
		host_case{
			"ScanWaitsLongerThanTheTunerSettles",
			"pci 1131:7134\ni2c 0xC2 tuner stations 101.7 settle 20\n",
			{"--settle", "30", CORVANE2K_SIM_PATH, "scan=101.6:101.8:0.1", "frequency"},
			0,
			Lines({kNoSignal, kSignal, kSignal, "station: 101.75 MHz\n",
				   "scan: 1 stations between 101.60 and 101.80 MHz\n", "frequency: 101.750000\n"}),
			kDriverLines},
		host_case{"SeeksLeaveTheStationTheyStartOn",
				  "pci 1131:7134\ni2c 0xC2 tuner stations 94 94.5\n",
				  {"--settle", "0", CORVANE2K_SIM_PATH, "set-frequency=94", "seek-up", "seek-down",
				   "frequency"},
				  0,
				  Lines({kSignal,
						 kSignal,
						 kSignal,
						 kNoSignal,
						 kNoSignal,
						 kSignal,
						 kSignal,
						 kSignal,
						 kNoSignal,
						 "seek-up: 94.60 MHz\n",
						 kSignal,
						 kSignal,
						 kNoSignal,
						 kNoSignal,
						 kSignal,
						 kSignal,
						 kSignal,
						 kNoSignal,
						 "seek-down: 94.10 MHz\n",
						 "frequency: 94.099998\n"}),
				  kDriverLines},
		host_case{"SeeksFromTheEdgesOfTheHostsFrequencies",
				  nullptr,
				  {"--settle", "0", CORVANE2K_SIM_PATH, "set-frequency=2147483", "seek-up",
				   "set-frequency=0", "seek-down", "frequency"},
				  0,
				  "seek-up: no station above 2147483.00 MHz\n"
				  "seek-down: no station below 0.00 MHz\n"
				  "frequency: 0.000000\n",
				  ">>> PCIDriver Opened.\n"
				  ">>> PCIDriver Mapped Memory: SAA713x_Registers.\n"
				  "Radio frequency out of range\n"
				  "Must be 85 < freq < 108 [Mhz]. Passed in value was: 2147483000000.000000\n"
				  "Radio frequency out of range\n"
				  "Must be 85 < freq < 108 [Mhz]. Passed in value was: 2147483000000.000000\n"
				  "Radio frequency out of range\n"
				  "Must be 85 < freq < 108 [Mhz]. Passed in value was: 0.000000\n"
				  "<<< PCIDriver Unmapped Memory: SAA713x_Registers.\n"
				  "<<< PCIDriver closed.\n"},
		// Without a card a scan or seek would find nothing, as on an empty band.
		host_case{"ScansAndSeeksNeedAUsableCard",
				  "pci 1131:7146\n",
				  {"--settle", "0", CORVANE2K_SIM_PATH, "scan", "seek-up", "seek-down",
				   "init-check", "version"},
				  3,
				  "init-check: -1\n"
				  "version: Corvane 2000 FM v1.0, by the saa713x project\n",
				  std::string(">>> PCIDriver Opened.\n") + NoCardLine("scan") +
					  NoCardLine("seek-up") + NoCardLine("seek-down") + NoCardLine("init-check") +
					  "<<< PCIDriver closed.\n"},
		// An add-on that loses its card under a scan (its third query) stops the scan there,
		// without a result; the host says so for the operation and ends with status 3, and the
		// seek after it finds no card.
		host_case{
			"AScanWhoseAddOnLosesItsCardFails",
			nullptr,
			{"--settle", "0", TUNECAST_LOSING_ADDON_PATH, "scan=94:95:0.1", "frequency", "seek-up"},
			3,
			"query 1\nquery 2\nquery 3\nfrequency: 94.199997\n",
			NoCardLine("scan") + NoCardLine("seek-up")}),
	RowName());


// Bad ranges and settling times are refused with the other words, before the plug-in loads.
INSTANTIATE_TEST_SUITE_P(
	StationFailures, HostTest,
	::testing::Values(
		host_case{"FromAboveTo",
				  nullptr,
				  {CORVANE2K_SIM_PATH, "scan=94.2:94.1:0.1"},
				  2,
				  "",
				  std::string("tunecast-host: bad value '94.2:94.1:0.1' for scan: ") + kRangeHint},
		host_case{"OutsideTheAddOnsRange",
				  nullptr,
				  {CORVANE2K_SIM_PATH, "scan=80:90:0.1"},
				  2,
				  "",
				  std::string("tunecast-host: bad value '80:90:0.1' for scan: ") + kRangeHint},
		host_case{"ZeroStep",
				  nullptr,
				  {CORVANE2K_SIM_PATH, "scan=94:95:0"},
				  2,
				  "",
				  std::string("tunecast-host: bad value '94:95:0' for scan: ") + kRangeHint},
		host_case{"NotNumbers",
				  nullptr,
				  {CORVANE2K_SIM_PATH, "scan=a:b:c"},
				  2,
				  "",
				  std::string("tunecast-host: bad value 'a:b:c' for scan: ") + kRangeHint},
		host_case{"SeekTakesNoValue",
				  nullptr,
				  {CORVANE2K_SIM_PATH, "seek-up=95"},
				  2,
				  "",
				  "tunecast-host: seek-up takes no value\n"},
		host_case{"SettleNotANumber",
				  nullptr,
				  {"--settle", "soon", CORVANE2K_SIM_PATH, "scan"},
				  2,
				  "",
				  kSettleError},
		host_case{"SettleTooLong",
				  nullptr,
				  {"--settle", "60001", CORVANE2K_SIM_PATH, "scan"},
				  2,
				  "",
				  kSettleError},
		host_case{"SettleWithoutMilliseconds", nullptr, {"--settle"}, 2, "", kSettleError},
		host_case{"SettleWithoutPlugin", nullptr, {"--settle", "0"}, 2, "", kUsage}),
	RowName());


// Where a scan's streams go: its standard error stream is a terminal, and its standard output
// stream that terminal, another one, or a pipe.
enum scan_output { OUTPUT_ON_THE_TERMINAL, OUTPUT_ON_ANOTHER_TERMINAL, OUTPUT_IN_A_PIPE };

struct terminal_scan {
	std::string terminal; // what the standard error stream's terminal showed
	std::string out;      // what went to the pipe, or to the other terminal
	int status = -1;
};


// A new terminal: its controller, with the path of the end a program opens.
int
OpenTerminal(std::string* path)
{
	int controller = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (controller < 0 || grantpt(controller) != 0 || unlockpt(controller) != 0)
		return -1;
	*path = ptsname(controller);
	return controller;
}


// Reads each descriptor until it ends (a terminal's controller reads EIO once no program
// holds the terminal any longer).
void
ReadUntilTheEnd(std::vector<std::pair<int, std::string*>> sources)
{
	while (!sources.empty()) {
		std::vector<pollfd> waits;
		for (auto& source : sources)
			waits.push_back({source.first, POLLIN, 0});
		if (poll(waits.data(), waits.size(), -1) < 0)
			return;
		for (size_t i = waits.size(); i-- > 0;) {
			if (waits[i].revents == 0)
				continue;
			char chunk[4096];
			ssize_t got = read(sources[i].first, chunk, sizeof(chunk));
			if (got > 0)
				sources[i].second->append(chunk, static_cast<size_t>(got));
			else
				sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
		}
	}
}


terminal_scan
ScanOnATerminal(scan_output output)
{
	terminal_scan scan;
	std::string errorPath;
	std::string otherPath;
	int error = OpenTerminal(&errorPath);
	int other = output == OUTPUT_ON_ANOTHER_TERMINAL ? OpenTerminal(&otherPath) : -1;
	int pipeEnds[2] = {-1, -1};
	if (error < 0 || (output == OUTPUT_ON_ANOTHER_TERMINAL && other < 0) ||
		(output == OUTPUT_IN_A_PIPE && pipe2(pipeEnds, O_CLOEXEC) != 0)) {
		ADD_FAILURE() << "cannot set up the streams";
		return scan;
	}
	pid_t child = fork();
	if (child == 0) {
		int terminal = open(errorPath.c_str(), O_RDWR | O_NOCTTY);
		int out = output == OUTPUT_ON_THE_TERMINAL ? terminal
				  : output == OUTPUT_ON_ANOTHER_TERMINAL
					  ? open(otherPath.c_str(), O_RDWR | O_NOCTTY)
					  : pipeEnds[1];
		int nothing = open("/dev/null", O_RDONLY);
		if (terminal < 0 || out < 0 || nothing < 0 || dup2(nothing, 0) < 0 || dup2(out, 1) < 0 ||
			dup2(terminal, 2) < 0)
			_exit(127);
		execl(TUNECAST_HOST_PATH, TUNECAST_HOST_PATH, "--settle", "0", CORVANE2K_SIM_PATH,
			  "scan=94:94.5:0.1", static_cast<char*>(nullptr));
		_exit(127);
	}
	if (pipeEnds[1] >= 0)
		close(pipeEnds[1]);
	std::vector<std::pair<int, std::string*>> sources = {{error, &scan.terminal}};
	if (other >= 0)
		sources.push_back({other, &scan.out});
	if (pipeEnds[0] >= 0)
		sources.push_back({pipeEnds[0], &scan.out});
	ReadUntilTheEnd(sources);
	int waited = 0;
	waitpid(child, &waited, 0);
	scan.status = WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
	for (int fd : {error, other, pipeEnds[0]}) {
		if (fd >= 0)
			close(fd);
	}
	return scan;
}


// The progress line is shown only where the host writes every line that follows it, after
// wiping it: while the standard output stream is the standard error stream's terminal.
TEST(HostProgressTest, ShownOnlyWhileTheOutputIsTheSameTerminal)
{
	terminal_scan shared = ScanOnATerminal(OUTPUT_ON_THE_TERMINAL);
	EXPECT_EQ(shared.status, 0);
	EXPECT_NE(shared.terminal.find("\rtuning 94.00 MHz\r                 \r"), std::string::npos)
		<< shared.terminal;
	EXPECT_NE(shared.terminal.find("station: 94.30 MHz\r\n"), std::string::npos);

	for (scan_output output : {OUTPUT_ON_ANOTHER_TERMINAL, OUTPUT_IN_A_PIPE}) {
		SCOPED_TRACE(output == OUTPUT_IN_A_PIPE ? "pipe" : "another terminal");
		terminal_scan apart = ScanOnATerminal(output);
		EXPECT_EQ(apart.status, 0);
		EXPECT_EQ(apart.terminal.find("tuning"), std::string::npos) << apart.terminal;
		EXPECT_NE(apart.out.find("station: 94.30 MHz"), std::string::npos) << apart.out;
	}
}

} // namespace
