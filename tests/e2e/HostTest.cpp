// tunecast-host run end to end: it loads Corvane2k-sim.so (or a module that is not a proper
// add-on) and runs the operations of its command line; both streams and the exit status are
// compared.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Program.h"
#include "TableRow.h"

namespace {

const char* const kUsage =
	"usage: tunecast-host PLUGIN [OPERATION ...]\n"
	"Loads the radio plug-in file PLUGIN, creates its add-on and runs the operations in order.\n"
	"operations: version name open is-opened close init-check capabilities is-muted mute=0|1 "
	"volume set-volume=N frequency set-frequency=MHZ signal stereo\n";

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
	for (const std::string& line : trace.Lines())
		EXPECT_EQ(line.find(" BAD"), std::string::npos) << line;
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
					  host_case{"CardWithoutSupportedChip",
								"pci 1131:7146\n",
								{CORVANE2K_SIM_PATH, "init-check", "open", "is-opened",
								 "set-frequency=80", "frequency", "signal"},
								0,
								"init-check: -1\n"
								"is-opened: false\n"
								"frequency: 80.000000\n"
								"signal: false\n",
								">>> PCIDriver Opened.\n<<< PCIDriver closed.\n"},
					  host_case{"Help", nullptr, {"--help"}, 0, kUsage, ""}),
	RowName());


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
		host_case{"ValueNotTaken",
				  nullptr,
				  {CORVANE2K_SIM_PATH, "signal=1"},
				  2,
				  "",
				  "tunecast-host: signal takes no value\n"},
		host_case{
			"FrequencyNotANumber",
			nullptr,
			{CORVANE2K_SIM_PATH, "set-frequency=abc"},
			2,
			"",
			"tunecast-host: bad value 'abc' for set-frequency: expected a frequency in MHz\n"},
		host_case{
			"FrequencyNotFinite",
			nullptr,
			{CORVANE2K_SIM_PATH, "set-frequency=inf"},
			2,
			"",
			"tunecast-host: bad value 'inf' for set-frequency: expected a frequency in MHz\n"},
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

} // namespace
