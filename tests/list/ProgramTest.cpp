// The built programs: saa713x-list on this machine's own PCI tree, and, where the machine lets
// a test mount a fake tree over /sys/bus/pci/devices in a mount namespace of its own, cardtool
// and saa713x-list on that tree with SAA713X_PCI_DEVICE choosing the card.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/shared_helpers/FakeSysfsTree.h"
#include "tests/shared_helpers/Program.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

const char* const kDevicesFolder = "/sys/bus/pci/devices";
const char* const kUnsharePath = "/usr/bin/unshare";
const char* const kFirstCard = "0000:03:05.0";
const char* const kSecondCard = "0000:04:00.0";
const uint64 kRegisterBlock = 0x400;
const uint8 kPMStateD3 = 0x03;
const size_t kPMControl = 0x44;


// The device folders of this machine, and whether one of them is a supported card.
size_t
CountDevices(bool* hasCard)
{
	size_t count = 0;
	*hasCard = false;
	DIR* folder = opendir(kDevicesFolder);
	if (folder == nullptr)
		return 0;
	while (const dirent* entry = readdir(folder)) {
		unsigned domain, bus, device, function;
		char end;
		if (sscanf(entry->d_name, "%x:%x:%x.%x%c", &domain, &bus, &device, &function, &end) != 4)
			continue;
		count++;
		std::string path = std::string(kDevicesFolder) + "/" + entry->d_name + "/";
		unsigned vendor = 0, id = 0;
		FILE* stream = fopen((path + "vendor").c_str(), "r");
		if (stream != nullptr && fscanf(stream, "%x", &vendor) != 1)
			vendor = 0;
		if (stream != nullptr)
			fclose(stream);
		stream = fopen((path + "device").c_str(), "r");
		if (stream != nullptr && fscanf(stream, "%x", &id) != 1)
			id = 0;
		if (stream != nullptr)
			fclose(stream);
		*hasCard = *hasCard || (vendor == 0x1131 &&
								(id == 0x7130 || id == 0x7133 || id == 0x7134 || id == 0x7135));
	}
	closedir(folder);
	return count;
}


TEST(ListProgramTest, OnThisMachineFindsNoSupportedCardAndExitsOne)
{
	bool hasCard;
	size_t count = CountDevices(&hasCard);
	if (hasCard)
		GTEST_SKIP() << "this machine has a supported card";

	program_result result = RunProgram(SAA713X_LIST_PATH, program_run());
	ASSERT_TRUE(result.exited);
	EXPECT_EQ(result.status, 1);
	EXPECT_EQ(result.out, "No supported card (SAA7130, SAA7133, SAA7134 or SAA7135) among the " +
							  std::to_string(count) + " PCI devices under " + kDevicesFolder +
							  ".\n");
	EXPECT_EQ(result.err, "");
}


struct lost_output_case : table_row {
	std::vector<std::string> arguments;
	program_output mode;
	const char* reason;
};

const lost_output_case kLostOutputs[] = {
	{{"ListOnFull"}, {}, OUTPUT_FULL, "No space left on device"},
	{{"ListOnClosed"}, {}, OUTPUT_CLOSED, "Bad file descriptor"},
	{{"ListOnBrokenPipe"}, {}, OUTPUT_BROKEN_PIPE, "Broken pipe"},
	{{"HelpOnFull"}, {"--help"}, OUTPUT_FULL, "No space left on device"},
};

class ListLostOutputTest : public testing::TestWithParam<lost_output_case> {};


// Output that cannot be written is no answer about the cards: status 3, never 0, 1 or 2, and
// one line that says why.
TEST_P(ListLostOutputTest, ReportsTheWriteErrorWithStatusThree)
{
	program_run run;
	run.arguments = GetParam().arguments;
	run.output_mode = GetParam().mode;
	program_result result = RunProgram(SAA713X_LIST_PATH, run);
	ASSERT_TRUE(result.exited) << "ended by signal " << result.status;
	EXPECT_EQ(result.status, 3);
	EXPECT_EQ(result.err, std::string("saa713x-list: write error: ") + GetParam().reason + "\n");
}


INSTANTIATE_TEST_SUITE_P(Outputs, ListLostOutputTest, testing::ValuesIn(kLostOutputs), RowName());


const std::string kUsage =
	"Usage: saa713x-list [-q | -m]\n"
	"Lists the SAA7130/7133/7134/7135 cards on the PCI bus, whether each one can be used and\n"
	"what stands in the way, and which card cardtool drives. It only reads.\n"
	"\n"
	"  -q, --quiet             prints only the addresses of the usable cards\n"
	"  -m, --machine-readable  prints a record of \"Field:<TAB>value\" lines for each device\n"
	"  -h, --help              prints this text\n"
	"      --version           prints the program's version\n"
	"\n"
	"Exit status: 0 when a card can be used, 1 when there is no supported card, 2 when\n"
	"there are cards but none can be used, 3 for an unknown argument or lost output.\n";


// --help and --version answer on the standard output stream with status 0; an unknown argument
// gets the usage text on the standard error stream and status 3.
TEST(ListProgramTest, AnswersHelpAndVersionAndRefusesAnUnknownArgument)
{
	const struct {
		const char* argument;
		int status;
		std::string out;
		std::string err;
	} cases[] = {
		{"--help", 0, kUsage, ""},
		{"-h", 0, kUsage, ""},
		{"--version", 0, "saa713x-list 1.0\n", ""},
		{"-x", 3, "", "saa713x-list: unknown argument '-x'\n" + kUsage},
	};
	for (const auto& row : cases) {
		program_run run;
		run.arguments = {row.argument};
		program_result result = RunProgram(SAA713X_LIST_PATH, run);
		ASSERT_TRUE(result.exited) << row.argument;
		EXPECT_EQ(result.status, row.status) << row.argument;
		EXPECT_EQ(result.out, row.out) << row.argument;
		EXPECT_EQ(result.err, row.err) << row.argument;
	}
}


// Runs a program with the tree mounted over the devices folder, in a mount namespace that
// ends with the program. The namespace keeps the propagation it is given, which unshare cannot
// change for the root of a chroot, and makes /sys private in it, so that the mount reaches no
// other namespace.
program_result
RunOnTree(const FakeSysfsTree& tree, const std::string& program,
		  const std::vector<std::string>& arguments, const std::string& selection)
{
	program_run run;
	run.arguments = {"-m",
					 "--propagation",
					 "unchanged",
					 "sh",
					 "-c",
					 "mount --make-rprivate /sys && mount --bind \"$0\" /sys/bus/pci/devices && "
					 "exec \"$@\"",
					 tree.Root(),
					 program};
	run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
	run.environment = {"SAA713X_PCI_DEVICE=" + selection};
	return RunProgram(kUnsharePath, run);
}


bool
CanMountOverTheDevicesFolder()
{
	if (geteuid() != 0 || access(kUnsharePath, X_OK) != 0)
		return false;
	FakeSysfsTree tree;
	program_result result = RunOnTree(tree, "/bin/true", {}, "");
	return result.exited && result.status == 0;
}


// Adds a card in D3 with its register window at window.
void
AddCardInD3(FakeSysfsTree* tree, const char* name, uint64 window)
{
	fake_device device(name);
	device.bars = {{window, kRegisterBlock, kFakeMemory32}};
	tree->AddDevice(device);
	std::string config = tree->ReadFile(name, "config", 0, 256);
	config[kPMControl] = static_cast<char>(kPMStateD3);
	config[kPMControl + 3] = '\0';
	tree->WriteFile(name, "config", config);
}


// Two cards in D3: cardtool --on switches only the card that the variable chooses.
TEST(ListProgramTest, CardtoolDrivesTheChosenCardOfAMountedTree)
{
	if (!CanMountOverTheDevicesFolder())
		GTEST_SKIP() << "cannot mount a tree over " << kDevicesFolder << " here";

	FakeSysfsTree tree;
	AddCardInD3(&tree, kFirstCard, 0xF0000000);
	AddCardInD3(&tree, kSecondCard, 0xF0100000);

	program_result list = RunOnTree(tree, SAA713X_LIST_PATH, {"-q"}, "");
	EXPECT_EQ(list.out, "0000:03:05.0\n0000:04:00.0\n");
	EXPECT_EQ(list.status, 0);

	program_result on = RunOnTree(tree, CARDTOOL_PATH, {"--on"}, "04:00.0");
	ASSERT_TRUE(on.exited);
	EXPECT_EQ(on.status, 0);
	EXPECT_EQ(on.err, "PM State = 0x3\nPM State is now = 0x0\nAnd PM Data is now = 0x0\n");
	EXPECT_EQ(tree.ReadFile(kFirstCard, "config", kPMControl, 1), std::string(1, kPMStateD3));
	EXPECT_EQ(tree.ReadFile(kSecondCard, "config", kPMControl, 1), std::string(1, '\0'));

	program_result unknown = RunOnTree(tree, CARDTOOL_PATH, {"--on"}, "0000:05:00.0");
	ASSERT_TRUE(unknown.exited);
	EXPECT_EQ(unknown.status, 255);
	EXPECT_EQ(unknown.err, "saa713x: SAA713X_PCI_DEVICE=0000:05:00.0 names no PCI device; no "
						   "device is listed\n"
						   "Failed to initialize SAA713x card. Quitting now.\n");
}


// Two cards at one bus position in two domains, both in D3: while both are listed, cardtool
// --on cannot reach the power state, says why once and fails, leaving both cards as they are,
// and the plug-in, which cannot know the state either, is unusable; the variable naming one
// lists it alone, and only that one is switched.
TEST(ListProgramTest, CardtoolOnAPositionInTwoDomainsFailsUntilTheVariableChoosesOne)
{
	if (!CanMountOverTheDevicesFolder())
		GTEST_SKIP() << "cannot mount a tree over " << kDevicesFolder << " here";

	const char* const kOtherDomain = "ffff:03:05.0";
	FakeSysfsTree tree;
	AddCardInD3(&tree, kFirstCard, 0xF0000000);
	AddCardInD3(&tree, kOtherDomain, 0xF0100000);
	const std::string clash =
		"saa713x: 0000:03:05.0 and ffff:03:05.0 are at the same bus position in two PCI "
		"domains; a configuration request names no domain, so those to 03:05.0 are refused: "
		"choose one card with SAA713X_PCI_DEVICE=0000:03:05.0 (or =ffff:03:05.0)\n";

	program_result both = RunOnTree(tree, CARDTOOL_PATH, {"--on"}, "");
	ASSERT_TRUE(both.exited);
	EXPECT_NE(both.status, 0);
	EXPECT_EQ(both.err.substr(0, clash.size()), clash);
	EXPECT_EQ(both.err.find("saa713x:", clash.size()), std::string::npos) << both.err;
	EXPECT_EQ(both.err.find("PM State = "), std::string::npos) << both.err;
	EXPECT_EQ(tree.ReadFile(kFirstCard, "config", kPMControl, 1), std::string(1, kPMStateD3));
	EXPECT_EQ(tree.ReadFile(kOtherDomain, "config", kPMControl, 1), std::string(1, kPMStateD3));

	program_result plugIn = RunOnTree(tree, TUNECAST_HOST_PATH, {CORVANE2K_PATH, "init-check"}, "");
	ASSERT_TRUE(plugIn.exited);
	EXPECT_EQ(plugIn.out, "init-check: -1\n");
	EXPECT_NE(plugIn.err.find(clash), std::string::npos) << plugIn.err;
	EXPECT_EQ(plugIn.err.find("Mapped Memory"), std::string::npos) << plugIn.err;
	EXPECT_EQ(tree.ReadFile(kFirstCard, "config", kPMControl, 1), std::string(1, kPMStateD3));
	EXPECT_EQ(tree.ReadFile(kOtherDomain, "config", kPMControl, 1), std::string(1, kPMStateD3));

	program_result chosen = RunOnTree(tree, CARDTOOL_PATH, {"--on"}, kOtherDomain);
	ASSERT_TRUE(chosen.exited);
	EXPECT_EQ(chosen.status, 0);
	EXPECT_EQ(chosen.err, "PM State = 0x3\nPM State is now = 0x0\nAnd PM Data is now = 0x0\n");
	EXPECT_EQ(tree.ReadFile(kFirstCard, "config", kPMControl, 1), std::string(1, kPMStateD3));
	EXPECT_EQ(tree.ReadFile(kOtherDomain, "config", kPMControl, 1), std::string(1, '\0'));

	program_result list = RunOnTree(tree, SAA713X_LIST_PATH, {"-q"}, kOtherDomain);
	EXPECT_EQ(list.out, "ffff:03:05.0\n");
	EXPECT_EQ(list.status, 0);
}

} // namespace
