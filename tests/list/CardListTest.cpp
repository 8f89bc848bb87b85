// saa713x-list on fake sysfs trees: the cards in the order of the card's search, what stands in
// the way of each one and what to do, the card that cardtool drives, and the exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "list/CardList.h"
#include "tests/shared_helpers/CapturedOutput.h"
#include "tests/shared_helpers/FakeNode.h"
#include "tests/shared_helpers/FakeSysfsTree.h"
#include "tests/shared_helpers/FakeVFIO.h"
#include "tests/shared_helpers/TableRow.h"
#include "tests/shared_helpers/WithoutSysAdmin.h"
#include "tests/sysfs/SysfsRequests.h"

namespace {

// Several tests compare whole listings, so they depend on the order kOther, kFirstCard,
// kSecondCard, in which the addresses ascend: 00:02.0, then 03:05.0, then 04:00.0. The expected
// texts also spell the first two cards' addresses out as literals, so changing a constant here
// means changing those texts too.
const char* const kFirstCard = "0000:03:05.0";
const char* const kSecondCard = "0000:04:00.0";
const char* const kOther = "0000:00:02.0";
// A multiple of 0x400, as the register block needs. The row for an unaligned base register adds
// 0x200 to it and expects 0xF0000200 in the message, and the test of the moved register expects
// 0xF0000000 itself, so these texts are tied to this value.
const uint64 kFirstWindow = 0xF0000000;
const uint64 kSecondWindow = 0xF0100000;
const uint64 kRegisterBlock = 0x400;
const char* const kLockdownFile = "lockdown";
const uid_t kNobody = 65534;
// Compared with a fake card's config_size to decide whether a row runs without CAP_SYS_ADMIN. Byte
// 0x44, where the power state lies, is past these 64 bytes, which is why such a row gets the
// "needs root" obstacle.
const size_t kUnprivilegedConfigBytes = 64;

// The line that follows what root or lockdown refuse where the card has no IOMMU group.
const std::string kNoIOMMULine =
	"    not usable: VFIO cannot stand in: the kernel gives the card no IOMMU group, so vfio-pci "
	"cannot take it (the write that binds it succeeds all the same; its driver link tells); an "
	"IOMMU turned on (intel_iommu=on or amd_iommu=on on the kernel's command line) lets it\n";

// The chip, revision and subsystem are what a fake_device has when a test sets nothing but its
// base register, as Card() does. A test that changes one of these fields has to write its own
// line, as those with an SAA7130 do.
const char* const kFirstCardLine = "0000:03:05.0  SAA7134, revision 0x01, subsystem 1043:4843\n";
const char* const kDrivesFirstCard =
	"cardtool and the radio plug-in drive 0000:03:05.0 (the first supported card).\n";
// The choice of the driven card does not look at usability: the first supported card stays the
// driven one when something stands in its way, and the sentence then points up to the obstacles.
const char* const kDrivesUnusableCard = "cardtool and the radio plug-in drive 0000:03:05.0 (the "
										"first supported card); it is not usable, see above.\n";
// Expected where SAA713X_PCI_DEVICE names no listed device. The cards are still shown with their
// own verdicts above this line, so the exit status can be kListUsable beside it.
const char* const kFindsNoCard = "cardtool and the radio plug-in find no card: they report "
								 "\"Failed to initialize SAA713x card. Quitting now.\"\n";
// The fields of a card without a driver whose configuration is read whole, in D0. No verdict line
// is included, so that a test can append "usable" or its own "not usable:" lines, or change one
// field through Replace.
const char* const kCardFields = "    kernel driver:       none\n"
								"    power state:         D0\n"
								"    read configuration:  yes\n"
								"    write configuration: yes\n"
								"    map registers:       yes\n";
// The second operand has to be a std::string, since two character pointers cannot be added.
const std::string kUsableFields = kCardFields + std::string("    usable\n");


struct list_result {
	// Has no initial value, so whoever fills a list_result assigns it from CardList::Run before a
	// test compares it. The constants it is compared with are kListUsable, kListNoneUsable and
	// kListNoCard.
	int status;
	std::string out;
	std::string err;
};


// Sets an environment variable for the length of a test.
class ScopedVariable {
public:
	// The last argument of setenv makes the value replace one that is already there. The
	// destructor removes the variable, so lists run after the object's scope see none, which lets
	// a loop try one value after another.
	ScopedVariable(const char* name, const char* value) : fName(name) { setenv(name, value, 1); }
	~ScopedVariable() { unsetenv(fName); }

private:
	// Just the pointer is kept for the destructor, so the name must outlive the object; the
	// callers pass string literals.
	const char* fName;
};


// A card with its register window in resource0.
fake_device
Card(const char* name, uint64 window)
{
	// Everything but the base register keeps the defaults of fake_device, which is what
	// kFirstCardLine expects. Register 0 is the sole range, so a row can spoil it through bars[0]
	// before the card is added to a tree.
	fake_device card(name);
	card.bars = {{window, kRegisterBlock, kFakeMemory32}};
	return card;
}


// Adds the card in D0.
void
AddCard(FakeSysfsTree* tree, const fake_device& card)
{
	// The files have to exist before the configuration can be patched, so the device is added
	// first. Its config file is then read back, changed and written as a whole, which keeps the
	// other bytes that AddDevice put there.
	tree->AddDevice(card);
	std::string config = tree->ReadFile(card.name, "config", 0, card.config_size);
	// Guards the writes below: index 0x47 needs at least 72 bytes. Fake cards with a config_size
	// of 64 or 32 skip the patch and get their bytes written back unchanged, and their tests learn
	// the power state from elsewhere or expect "unknown".
	if (config.size() > 0x47) {
		// Byte 0x44 is the power-management byte that the list reads for the power state; zero
		// there makes it print D0.
		config[0x44] = '\x00';
		config[0x47] = '\x00';
	}
	tree->WriteFile(card.name, "config", config);
}


// Runs saa713x-list on the tree, with the kernel's lockdown file in the tree's folder and,
// where it is given, the fake kernel's VFIO groups.
list_result
ListCards(const FakeSysfsTree& tree, list_form form = LIST_HUMAN, FakeVFIO* vfio = nullptr)
{
	list_result result;
	// The path points into the tree so that the lockdown state of the machine running the tests
	// has no influence. The file exists only where a test writes it, and then lies beside the
	// device folders; the rows that write it expect an empty error stream, so the list must not
	// take it for a device it cannot read.
	std::string lockdown = std::string(tree.Root()) + "/" + kLockdownFile;
	// The list is built as well as run inside the capture, so what either step prints is
	// collected. The lambda writes the status through its reference to result, while the two
	// streams are copied over once the capture has ended.
	captured_output output = CaptureOutput([&] {
		CardList list(tree.Root(), lockdown.c_str(), vfio != nullptr ? *vfio : SystemVFIOCalls(),
					  kFakeVFIOFolder);
		result.status = list.Run(form);
	});
	result.out = output.out;
	result.err = output.err;
	return result;
}


// The device id of each device that the sysfs stand-in lists, as the card's search asks.
std::vector<uint16>
EnumeratedDeviceIDs(const FakeSysfsTree& tree, SAA713xHardwareDriver* given = nullptr)
{
	// Used unless the caller gives a driver of its own. One test does so to construct the driver
	// before its capture begins and to capture the search alone.
	SAA713xHardwareDriver own(tree.Root());
	SAA713xHardwareDriver& driver = given != nullptr ? *given : own;
	std::vector<uint16> ids;
	pci_info info;
	int32 status;
	// The call's own result is tested before status, which is read only after B_OK. The first
	// index that does not give a device ends the loop: with two cards, indexes 0 and 1 add 0x7134
	// and 0x7130 and index 2 stops it. The order of the ids is therefore the order of the search.
	for (int32 index = 0; GetInfo(driver, index, &info, &status) == B_OK && status == 0; index++)
		ids.push_back(info.device_id);
	return ids;
}


std::string
Replace(std::string text, const std::string& word, const std::string& replacement)
{
	// The search resumes at the place of the replacement, not behind it, so the replacement must
	// not contain the word, or the loop would find it again without end. The callers keep to this:
	// "map registers:       no" does not contain "map registers:       yes". The word must not be
	// empty either.
	for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at))
		text.replace(at, word.size(), replacement);
	return text;
}


// The texts of the lines of text that start with the prefix, without it.
std::vector<std::string>
LinesAfter(const std::string& text, const std::string& prefix)
{
	std::vector<std::string> found;
	// Each line, the last one included, has to end in a newline, because the next start is
	// computed from the newline found. The lists and the field texts passed here are built that
	// way. An empty text gives no lines.
	for (size_t start = 0, end; start < text.size(); start = end + 1) {
		end = text.find('\n', start);
		std::string line = text.substr(start, end - start);
		// A line shorter than the prefix compares as different and is skipped. With the prefix "
		// not usable: ", the line "    not usable: end it first" yields "end it first", and the
		// line "    usable" yields nothing.
		if (line.compare(0, prefix.size(), prefix) == 0)
			found.push_back(line.substr(prefix.size()));
	}
	return found;
}


// The lines of a machine-readable list that hold the field, in their order.
std::string
MachineLines(const std::string& list, const std::string& key)
{
	std::string lines;
	// The colon and tab belong to the prefix, so a key matches as a whole: "VFIOGroup" does not
	// pick up the VFIOGroupOpens line. LinesAfter cuts the key off, and it is put back here so
	// that the result can be compared with the list's own lines.
	for (const std::string& value : LinesAfter(list, key + ":\t"))
		lines += key + ":\t" + value + "\n";
	return lines;
}


// The field lines of the human form ("    label:   value") as saa713x-list(8) says the
// machine-readable form prints them: each under its key, one that reads "none" left out.
std::string
FieldsAsMachineLines(const std::string& humanFields)
{
	// Pairs the label of the human form with the key of the machine-readable one. A field added to
	// the list needs a row here; without it the field is dropped from the expected lines, and the
	// comparison with the real record fails.
	const struct {
		const char* label;
		const char* key;
	} keys[] = {{"kernel driver", "Driver"},
				{"VFIO group", "VFIOGroup"},
				{"open VFIO group", "VFIOGroupOpens"},
				{"power state", "Power"},
				{"read configuration", "ConfigRead"},
				{"write configuration", "ConfigWrite"},
				{"map registers", "MapRegisters"},
				{"node", "Node"},
				{"open node", "NodeOpens"},
				{"held by", "HeldBy"}};
	std::string lines;
	for (const std::string& line : LinesAfter(humanFields, "    ")) {
		// The first colon ends the label. For "kernel driver:       saa7134" it is at 13, and the
		// value starts at the next character that is not a blank. "usable" has no colon; colon + 1
		// then wraps to 0, the whole line becomes the value, and no label equals it, so the line
		// is left out.
		std::string::size_type colon = line.find(':');
		std::string value = line.substr(line.find_first_not_of(' ', colon + 1));
		for (const auto& key : keys) {
			// The text before the colon must equal the whole label, so "open node" is not mistaken
			// for "node", and "not usable" matches no row. The value "none" produces no line, as
			// with "held by: none", whereas "unknown" and "no" are kept.
			if (line.compare(0, colon, key.label) == 0 && value != "none")
				lines += std::string(key.key) + ":\t" + value + "\n";
		}
	}
	return lines;
}


// The lines of a machine-readable record between its Chip and Usable lines: the card's fields.
std::string
RecordFields(const std::string& record)
{
	// Takes the first record that has a Chip line, so it suits lists of a single card. The start
	// is the character after the newline that ends the Chip line, and the end is the first Usable
	// line. Both lines must be present; the record of an unsupported device has neither.
	std::string::size_type from = record.find('\n', record.find("Chip:\t")) + 1;
	return record.substr(from, record.find("Usable:\t") - from);
}


TEST(CardListTest, WithoutASupportedCardSaysSoAndExitsOne)
{
	FakeSysfsTree tree;
	fake_device other("0000:00:00.0");
	// A device of another vendor gets no line of its own but still counts among the 2 devices of
	// the closing sentence.
	other.vendor = 0x8086;
	tree.AddDevice(other);
	fake_device bridge("0000:00:1e.0");
	// The vendor stays the default 0x1131, and the device id is not one of the supported chips, so
	// this device is listed, with the reason why it is not supported.
	bridge.device = 0x7146;
	tree.AddDevice(bridge);

	list_result result = ListCards(tree);
	EXPECT_EQ(result.out, "0000:00:1e.0  1131:7146: not supported (not an SAA7130/7133/7134/7135)\n"
						  "No supported card (SAA7130, SAA7133, SAA7134 or SAA7135) among the 2 "
						  "PCI devices under " +
							  std::string(tree.Root()) + ".\n");
	EXPECT_EQ(result.err, "");
	EXPECT_EQ(result.status, kListNoCard);

	// The quiet form prints addresses of usable cards and nothing else, so here the exit status
	// alone carries the answer.
	list_result quiet = ListCards(tree, LIST_QUIET);
	EXPECT_EQ(quiet.out, "");
	EXPECT_EQ(quiet.status, kListNoCard);
}


// The listing only reads: the card's configuration and register window keep their bytes.
TEST(CardListTest, ListsAUsableCardAndTheCardThatCardtoolDrives)
{
	FakeSysfsTree tree;
	AddCard(&tree, Card(kFirstCard, kFirstWindow));
	std::string config = tree.ReadFile(kFirstCard, "config", 0, 256);
	// The fill is not zero, so that a listing that cleared the registers would be noticed in the
	// comparison at the end.
	std::string window(kRegisterBlock, '\x5A');
	tree.WriteFile(kFirstCard, "resource0", window);

	list_result result = ListCards(tree);
	EXPECT_EQ(result.out, kFirstCardLine + std::string(kUsableFields) + kDrivesFirstCard);
	EXPECT_EQ(result.err, "");
	EXPECT_EQ(result.status, kListUsable);

	list_result quiet = ListCards(tree, LIST_QUIET);
	EXPECT_EQ(quiet.out, "0000:03:05.0\n");
	EXPECT_EQ(quiet.status, kListUsable);
	// One byte more than the file's 256 is asked for, so a file that had grown would differ too.
	// The register window below is read in the same way, with 0x401 bytes.
	EXPECT_EQ(tree.ReadFile(kFirstCard, "config", 0, 257), config);
	EXPECT_EQ(tree.ReadFile(kFirstCard, "resource0", 0, kRegisterBlock + 1), window);
}


// A program driving a card through sysfs holds the lock of its resource0 file: the card is not
// usable while it does, and the list names the holder without taking the card.
TEST(CardListTest, ACardHeldByAnotherProgramIsNotUsableAndItsHolderIsNamed)
{
	FakeSysfsTree tree;
	AddCard(&tree, Card(kFirstCard, kFirstWindow));
	std::string lockFile = tree.PathOf(kFirstCard, "resource0");
	// A flock lock belongs to the open file, not to the process, so a second open of the same file
	// conflicts with it even within one process. That lets the test itself play the other program,
	// and the holder named below is its own process id.
	int held = open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
	ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

	std::string obstacle = "another program (tests_list, process " + std::to_string(getpid()) +
						   ") holds the card through sysfs (" + lockFile +
						   " is locked); end it first";
	list_result result = ListCards(tree);
	EXPECT_EQ(result.out, kFirstCardLine + std::string(kCardFields) +
							  "    not usable: " + obstacle + "\n" + kDrivesUnusableCard);
	EXPECT_EQ(result.status, kListNoneUsable);
	list_result machine = ListCards(tree, LIST_MACHINE);
	EXPECT_EQ(MachineLines(machine.out, "Obstacle"), "Obstacle:\theld " + obstacle + "\n");
	// The holder still holds it.
	int other = open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
	// This is a new open of the file, so the lock is refused as long as the first descriptor holds
	// it. Success here would mean that listing the card had released the holder's lock. Closing
	// this descriptor does not touch the lock held through the other.
	EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
	close(other);

	// Closing the descriptor drops the lock, and the same tree then gives a usable card: the lock
	// was the one thing in the way.
	close(held);
	EXPECT_EQ(ListCards(tree).status, kListUsable);
}


// Base register 0 moved in the configuration space, away from the window the kernel reports and
// the resource file maps: the card is not usable, and the list says why, as the stand-in does.
TEST(CardListTest, ACardWhoseBaseRegisterMovedIsNotUsable)
{
	FakeSysfsTree tree;
	AddCard(&tree, Card(kFirstCard, kFirstWindow));
	std::string config = tree.ReadFile(kFirstCard, "config", 0, 256);
	// Base register 0 lies at offset 0x10, low byte first: 00 AC D2 BA reads as 0xBAD2AC00. The
	// length is given because the bytes begin with a zero, at which a plain C string would end.
	// The tree's resource file still says 0xF0000000, and that difference is what the list must
	// find.
	config.replace(0x10, 4, std::string("\x00\xAC\xD2\xBA", 4));
	tree.WriteFile(kFirstCard, "config", config);

	list_result result = ListCards(tree);
	EXPECT_EQ(
		result.out,
		kFirstCardLine +
			Replace(kCardFields, "map registers:       yes", "map registers:       no") +
			"    not usable: base register 0 holds 0xBAD2AC00 in the configuration space, not "
			"the kernel's window at 0xF0000000: the card was moved behind the kernel's back, "
			"so the card's registers cannot be reached; have the kernel take the card anew: "
			"echo 1 | tee " +
			tree.Root() + "/" + kFirstCard + "/remove; echo 1 | tee /sys/bus/pci/rescan\n" +
			kDrivesUnusableCard);
	EXPECT_EQ(result.status, kListNoneUsable);
	EXPECT_NE(ListCards(tree, LIST_MACHINE).out.find("Obstacle:\tbar-moved base register 0 holds"),
			  std::string::npos);
}


// A card bound to the kernel module: the list shows its node, whether this user may open it
// (asked without opening it) and who holds it, in both forms.
struct module_card_row : table_row {
	module_card_row(const char* rowName, int denied, const char* holderText, const char* fields,
					const char* obstacle, int exitStatus)
		: table_row(rowName), accessError(denied), holder(holderText), lines(fields),
		  obstacleLine(obstacle), status(exitStatus)
	{}

	// The error number that the fake node answers when asked for access; 0 means that access is
	// granted. EACCES appears in the listing as "no (Permission denied)".
	int accessError;
	// The text handed to BindToModule as the node's holder: a process id with its newline, or an
	// empty text where nobody holds the card.
	const char* holder;
	const char* lines; // the fields after the driver's, NODE standing for the node's path
	// Null for a usable card. Otherwise it is the bare reason, to which the test adds the "    not
	// usable: " prefix and the newline; NODE stands for the path here too.
	const char* obstacleLine;
	int status;
};

// Access and holding are two separate questions. In "Held" the node may be opened, yet the
// configuration and registers read "no" because process 4242 has it; in "NotTheUsersGroup" nobody
// holds the node, and the permission alone gives the same three answers.
const module_card_row kModuleCardRows[] = {
	{"Usable", 0, "",
	 "    node:                NODE\n"
	 "    open node:           yes\n"
	 "    held by:             none\n"
	 "    power state:         D0\n"
	 "    read configuration:  through the node\n"
	 "    write configuration: through the node\n"
	 "    map registers:       through the node\n",
	 nullptr, kListUsable},
	{"NotTheUsersGroup", EACCES, "",
	 "    node:                NODE\n"
	 "    open node:           no (Permission denied)\n"
	 "    held by:             none\n"
	 "    power state:         D0\n"
	 "    read configuration:  no\n"
	 "    write configuration: no\n"
	 "    map registers:       no\n",
	 "opening NODE, the card's node, needs root or its group video; add the user to it: "
	 "usermod -aG video $USER (in effect at the next login)",
	 kListNoneUsable},
	{"Held", 0, "4242\n",
	 "    node:                NODE\n"
	 "    open node:           yes\n"
	 "    held by:             process 4242\n"
	 "    power state:         D0\n"
	 "    read configuration:  no\n"
	 "    write configuration: no\n"
	 "    map registers:       no\n",
	 "another program (process 4242) holds the card through its node (NODE is open); end it first",
	 kListNoneUsable},
};

class CardListModuleTest : public testing::TestWithParam<module_card_row> {};

TEST_P(CardListModuleTest, ShowsTheNodeWhetherItOpensAndWhoHoldsIt)
{
	const module_card_row& row = GetParam();
	FakeSysfsTree tree;
	AddCard(&tree, Card(kFirstCard, kFirstWindow));
	BindToModule(&tree, kFirstCard, "saa713x", row.holder);
	tree.WriteFile(kFirstCard, "power_state", "D0\n");
	FakeNode node;
	node.accessError = row.accessError;
	std::string dev = std::string(tree.Root()) + "/dev";
	std::string lockdown = std::string(tree.Root()) + "/" + kLockdownFile;
	std::string proc = std::string(tree.Root()) + "/proc";
	// Does the work of ListCards with the three further arguments that these rows need: a proc
	// folder, a node and a dev folder. The folders lie in the tree, so nodes and processes of the
	// machine running the tests do not show up in the result.
	auto list = [&](list_form form) {
		list_result result;
		captured_output output = CaptureOutput([&] {
			CardList cards(tree.Root(), lockdown.c_str(), SystemVFIOCalls(), kFakeVFIOFolder,
						   proc.c_str(), node, dev.c_str());
			result.status = cards.Run(form);
		});
		result.out = output.out;
		result.err = output.err;
		return result;
	};
	std::string path = dev + "/video/saa713x";

	list_result human = list(LIST_HUMAN);
	// The verdict and the closing sentence follow from the same null check: without an obstacle
	// the card is "usable" and driven, with one both the reason and the "see above" ending are
	// expected.
	std::string expected =
		kFirstCardLine + std::string("    kernel driver:       saa713x\n") +
		Replace(row.lines, "NODE", path) +
		(row.obstacleLine != nullptr
			 ? "    not usable: " + Replace(row.obstacleLine, "NODE", path) + "\n"
			 : std::string("    usable\n")) +
		(row.obstacleLine != nullptr ? kDrivesUnusableCard : kDrivesFirstCard);
	EXPECT_EQ(human.out, expected);
	EXPECT_EQ(human.err, "");
	EXPECT_EQ(human.status, row.status);
	EXPECT_TRUE(node.opened.empty());

	list_result machine = list(LIST_MACHINE);
	// The driver's line is written out because the row's text starts after it. The remaining
	// machine-readable lines are derived from the human text, so a row states its fields once and
	// both forms are held to it.
	EXPECT_EQ(RecordFields(machine.out),
			  "Driver:\tsaa713x\n" + FieldsAsMachineLines(Replace(row.lines, "NODE", path)));
	EXPECT_EQ(machine.status, row.status);
}

INSTANTIATE_TEST_SUITE_P(Nodes, CardListModuleTest, testing::ValuesIn(kModuleCardRows), RowName());


// Where the module is loaded, a card that only root or lockdown keeps from this user is shown
// the commands that bind it to the module.
TEST(CardListTest, WhereTheModuleIsLoadedNamesTheCommandsThatBindACard)
{
	FakeSysfsTree tree;
	AddCard(&tree, Card(kFirstCard, kFirstWindow));
	// The word in brackets is the mode in force, here integrity. It gives the card an obstacle
	// that root cannot remove, which is the situation in which the way through the module is
	// offered.
	tree.WriteFile("", kLockdownFile, "none [integrity] confidentiality\n");
	// The tree's folder as the devices folder of a bus whose drivers folder has the module's.
	std::string bus = std::string(tree.Root()) + "/bus";
	// mkdir creates one level at a time, so the parents come first. The saa713x folder under
	// drivers is what makes the module count as loaded.
	mkdir(bus.c_str(), 0755);
	mkdir((bus + "/drivers").c_str(), 0755);
	mkdir((bus + "/drivers/saa713x").c_str(), 0755);
	ASSERT_EQ(symlink(tree.Root(), (bus + "/devices").c_str()), 0);
	// The list gets the path through the link, not the tree's own folder, because the drivers
	// folder is found beside "devices". The expected commands show both: driver_override below
	// this path and drivers_probe in the bus folder.
	std::string root = bus + "/devices";
	std::string lockdown = std::string(tree.Root()) + "/" + kLockdownFile;

	list_result result;
	captured_output output = CaptureOutput([&] {
		CardList cards(root.c_str(), lockdown.c_str(), SystemVFIOCalls(), kFakeVFIOFolder);
		result.status = cards.Run(LIST_MACHINE);
	});
	EXPECT_NE(output.out.find("Obstacle:\tmodule-way the kernel module saa713x, which is loaded, "
							  "reaches the card without root for the users of its node's group: "
							  "echo saa713x | tee " +
							  root + "/" + kFirstCard + "/driver_override; echo " + kFirstCard +
							  " | tee " + bus + "/drivers_probe\n"),
			  std::string::npos)
		<< output.out;
}


// A device whose record cannot be read: cardtool's stand-in and saa713x-list count it alike
// and give the same reason for it.
TEST(CardListTest, AnUnreadableRecordIsCountedAndExplainedAsTheStandInDoes)
{
	for (bool fifo : {false, true}) {
		FakeSysfsTree tree;
		// Opening a FIFO for reading waits until a writer comes, and here none does. The guard is
		// for a list or a search that would get stuck in that open.
		HangGuard guard;
		fake_device other(kOther);
		other.vendor = 0x8086;
		tree.AddDevice(other);
		tree.AddDevice(fake_device(kSecondCard));
		if (fifo)
			tree.ReplaceWithFIFO(kSecondCard, "vendor");
		else
			tree.WriteFile(kSecondCard, "vendor", "garbage\n");
		// One reason serves both programs, which differ in the name they put in front:
		// "saa713x-list: " for the list and "saa713x: " for the card's search.
		std::string reason =
			std::string(kSecondCard) + ": cannot read its vendor file: " +
			(fifo ? "not a regular file" : "it does not hold what sysfs writes there");

		list_result listed = ListCards(tree);
		EXPECT_EQ(listed.err, "saa713x-list: " + reason + "\n");
		EXPECT_NE(listed.out.find("among the 2 PCI devices under"), std::string::npos)
			<< listed.out;

		SAA713xHardwareDriver driver(tree.Root());
		// The ids are not looked at, since neither device is a readable card; what counts is what
		// the search writes. It must give the reason once and count both devices, the unreadable
		// one included.
		captured_output searched = CaptureOutput([&] { EnumeratedDeviceIDs(tree, &driver); });
		EXPECT_EQ(searched.err, "saa713x: " + reason +
									"\nsaa713x: no supported chip (SAA7130, SAA7133, SAA7134 or "
									"SAA7135) among the 2 PCI devices under " +
									tree.Root() + "; saa713x-list says more\n");
	}
}


// Two cards: the second is listed after the first, and the variable makes the stand-in list
// it alone, so that cardtool drives it.
TEST(CardListTest, SAA713XPCIDeviceChoosesTheSecondCardWithOrWithoutTheDomain)
{
	FakeSysfsTree tree;
	AddCard(&tree, Card(kFirstCard, kFirstWindow));
	fake_device second = Card(kSecondCard, kSecondWindow);
	// These four values are what the SAA7130 line below is made of: 0x7130 names the chip, and the
	// zeros are printed at full width, as "0x00" and "0000".
	second.device = 0x7130;
	second.revision = 0;
	second.subsystem_vendor = 0x1131;
	second.subsystem_device = 0;
	AddCard(&tree, second);
	std::string cards = kFirstCardLine + std::string(kUsableFields) +
						"0000:04:00.0  SAA7130, revision 0x00, subsystem 1131:0000\n" +
						kUsableFields;

	// The hint about another card appears because there is a second one and the variable is not
	// set. The lists of a single card end without it, and so do the lists below, where the
	// variable has made the choice.
	EXPECT_EQ(ListCards(tree).out, cards + kDrivesFirstCard +
									   "To drive another card, set SAA713X_PCI_DEVICE to its "
									   "address.\n");
	EXPECT_EQ(EnumeratedDeviceIDs(tree), (std::vector<uint16>{0x7134, 0x7130}));

	for (const char* value : {"0000:04:00.0", "04:00.0"}) {
		ScopedVariable variable("SAA713X_PCI_DEVICE", value);
		list_result result = ListCards(tree);
		EXPECT_EQ(result.out, cards + "cardtool and the radio plug-in drive 0000:04:00.0 (chosen "
									  "by SAA713X_PCI_DEVICE).\n")
			<< value;
		EXPECT_EQ(result.err, "") << value;
		EXPECT_EQ(result.status, kListUsable) << value;
		EXPECT_EQ(EnumeratedDeviceIDs(tree), (std::vector<uint16>{0x7130})) << value;
	}
}


TEST(CardListTest, SAA713XPCIDeviceThatNamesNoDeviceIsExplainedOnceAndListsNone)
{
	FakeSysfsTree tree;
	AddCard(&tree, Card(kFirstCard, kFirstWindow));
	// The values fail in two ways: "03:05" or a trailing blank is no address at all, while
	// 0000:03:06.0 is a proper one that no device has. The trailing blank is repeated in the
	// message, hence the two spaces after it. In the last value newline, tab and escape are
	// written as \n, \t and \x1B, so that the value cannot start a line of its own or move the
	// cursor.
	const struct {
		const char* value;
		const char* explanation;
	} cases[] = {
		{"03:05", "saa713x: SAA713X_PCI_DEVICE=03:05 is not a PCI address as lspci -D prints it "
				  "(like 0000:03:05.0, or 03:05.0); no device is listed\n"},
		{"0000:03:05.0 ", "saa713x: SAA713X_PCI_DEVICE=0000:03:05.0  is not a PCI address as lspci "
						  "-D prints it (like 0000:03:05.0, or 03:05.0); no device is listed\n"},
		{"0000:03:06.0", "saa713x: SAA713X_PCI_DEVICE=0000:03:06.0 names no PCI device; no device "
						 "is listed\n"},
		{"0001:03:05.0", "saa713x: SAA713X_PCI_DEVICE=0001:03:05.0 names no PCI device; no device "
						 "is listed\n"},
		{"0000:03:06.0\nsaa713x: all is well\t\x1b[1A",
		 "saa713x: SAA713X_PCI_DEVICE=0000:03:06.0\\nsaa713x: all is well\\t\\x1B[1A is not a "
		 "PCI address as lspci -D prints it (like 0000:03:05.0, or 03:05.0); no device is "
		 "listed\n"},
	};
	for (const auto& row : cases) {
		ScopedVariable variable("SAA713X_PCI_DEVICE", row.value);
		list_result result = ListCards(tree);
		// The variable decides what is driven, not what is usable: the card keeps its "usable"
		// line and the status stays kListUsable, although the closing sentence reports that no
		// card is found.
		EXPECT_EQ(result.out, kFirstCardLine + std::string(kUsableFields) + kFindsNoCard)
			<< row.value;
		EXPECT_EQ(result.err, row.explanation) << row.value;
		EXPECT_EQ(result.status, kListUsable) << row.value;

		std::vector<uint16> ids;
		// The search gives the same message, word for word, as the list did, and once. The ids are
		// assigned inside the capture and compared after it.
		captured_output enumeration = CaptureOutput([&] { ids = EnumeratedDeviceIDs(tree); });
		EXPECT_EQ(ids, std::vector<uint16>()) << row.value;
		EXPECT_EQ(enumeration.err, row.explanation) << row.value;
	}
}


// One bus position in two PCI domains: a configuration request names no domain, so neither
// card's configuration can be reached while both are listed; SAA713X_PCI_DEVICE lists one alone,
// which is then the card driven.
TEST(CardListTest, SaysWhyACardAtAPositionInTwoDomainsIsNotUsable)
{
	FakeSysfsTree tree;
	AddCard(&tree, Card(kFirstCard, kFirstWindow));
	// Shares bus, device and function 03:05.0 with the first card and differs in the domain alone.
	// Its window is another one, so the position is the only clash between the two.
	AddCard(&tree, Card("ffff:03:05.0", kSecondWindow));
	const std::string first = kFirstCardLine + std::string(kCardFields) +
							  "    not usable: ffff:03:05.0 is at the same bus position in another "
							  "PCI domain, and a configuration request names no domain, so the "
							  "card's configuration cannot be reached while both are listed; list "
							  "this card alone: SAA713X_PCI_DEVICE=0000:03:05.0\n";
	// Kept apart from its verdict because the second card is listed twice below: with
	// secondClashes while both are enumerated, and with "usable" once the variable has chosen it.
	const std::string second =
		"ffff:03:05.0  SAA7134, revision 0x01, subsystem 1043:4843\n" + std::string(kCardFields);
	const std::string secondClashes =
		"    not usable: 0000:03:05.0 is at the same bus position in another PCI domain, and a "
		"configuration request names no domain, so the card's configuration cannot be reached "
		"while both are listed; list this card alone: SAA713X_PCI_DEVICE=ffff:03:05.0\n";

	list_result both = ListCards(tree);
	EXPECT_EQ(both.out, first + second + secondClashes + kDrivesUnusableCard);
	EXPECT_EQ(both.err, "");
	EXPECT_EQ(both.status, kListNoneUsable);
	EXPECT_NE(ListCards(tree, LIST_MACHINE).out.find("Obstacle:\tdomain-clash ffff:03:05.0 is at"),
			  std::string::npos);

	ScopedVariable variable("SAA713X_PCI_DEVICE", "ffff:03:05.0");
	list_result chosen = ListCards(tree);
	// The first card keeps its obstacle, since it still is not the one listed alone. One usable
	// card is enough for the status to become kListUsable.
	EXPECT_EQ(chosen.out, first + second + "    usable\n" +
							  "cardtool and the radio plug-in drive ffff:03:05.0 (chosen by "
							  "SAA713X_PCI_DEVICE).\n");
	EXPECT_EQ(chosen.err, "");
	EXPECT_EQ(chosen.status, kListUsable);
}


// A device before the card whose record cannot be read, one way or another: it is named on the
// standard error stream, and the card's search goes on past it to the card.
TEST(CardListTest, SaysWhatItCouldNotReadAndFindsTheCardBehindIt)
{
	const struct {
		const char* name;
		// A lambda without captures converts to this plain function pointer; the rows therefore
		// work on the tree they are given and on file-level constants.
		void (*spoil)(FakeSysfsTree* tree);
		const char* explanation;
	} cases[] = {
		{"missing vendor file", [](FakeSysfsTree* tree) { tree->RemoveFile(kOther, "vendor"); },
		 "saa713x-list: 0000:00:02.0: cannot read its vendor file: No such file or directory\n"},
		{"resource file that does not parse",
		 [](FakeSysfsTree* tree) { tree->WriteFile(kOther, "resource", "0x0 0x0\n"); },
		 "saa713x-list: 0000:00:02.0: cannot read its resource file: it does not hold what sysfs "
		 "writes there\n"},
		{"vendor file that is a FIFO",
		 [](FakeSysfsTree* tree) { tree->ReplaceWithFIFO(kOther, "vendor"); },
		 "saa713x-list: 0000:00:02.0: cannot read its vendor file: not a regular file\n"},
	};
	HangGuard guard;
	for (const auto& row : cases) {
		FakeSysfsTree tree;
		fake_device other(kOther);
		other.vendor = 0x8086;
		tree.AddDevice(other);
		// Comes after the device's files have been made, since it removes or replaces one of them.
		// The card is added afterwards and stays as it was, so the expected listing is that of a
		// tree with the card alone.
		row.spoil(&tree);
		AddCard(&tree, Card(kFirstCard, kFirstWindow));

		list_result result = ListCards(tree);
		EXPECT_EQ(result.out, kFirstCardLine + std::string(kUsableFields) + kDrivesFirstCard)
			<< row.name;
		EXPECT_EQ(result.err, row.explanation) << row.name;
		EXPECT_EQ(result.status, kListUsable) << row.name;
	}
}


// The fields of a card that the kernel's driver saa7134 holds.
const char* const kHeldBySaa7134 =
	"    kernel driver:       saa7134\n"
	"    power state:         D0\n"
	"    read configuration:  yes\n"
	"    write configuration: yes\n"
	"    map registers:       yes\n"
	"    not usable: the kernel's driver saa7134 holds the card; unbind it first: echo "
	"0000:03:05.0 | tee ROOT/0000:03:05.0/driver/unbind\n";


// What stands in the way of a card, one row each: the fields and obstacles that the card gets
// (ROOT stands for the tree's folder), the word that names each obstacle in the machine-readable
// form, and the exit status 2 of a machine without a usable card in every form.
TEST(CardListTest, SaysWhatStandsInTheWayOfACardAndWhatToDo)
{
	const struct {
		const char* name;
		// Changes the description of the card before its files are created from it: base register,
		// flags or configuration size. Null where the row needs no such change.
		void (*prepare)(fake_device* card);
		// Changes the files or the fake VFIO once the card is in the tree: links, missing files,
		// FIFOs, a lockdown mode. Null where prepare alone makes the case.
		void (*finish)(FakeSysfsTree* tree, FakeVFIO* vfio);
		// A std::string rather than a pointer, because some rows append kNoIOMMULine to their
		// text.
		std::string fields;
		std::vector<const char*> kinds; // of the "not usable:" lines, in their order
	} cases[] = {
		{"held by a driver",
		 nullptr,
		 [](FakeSysfsTree* tree, FakeVFIO*) {
			 // The driver's name is the last part of the link's target; the target itself need not
			 // exist. A failed assertion leaves this lambda only, which has to return void for it,
			 // and the row's comparisons then still run.
			 ASSERT_EQ(symlink("../../../bus/pci/drivers/saa7134",
							   tree->PathOf(kFirstCard, "driver").c_str()),
					   0);
		 },
		 kHeldBySaa7134,
		 {"driver-bound"}},
		{"held by a driver whose link ends in a slash",
		 nullptr,
		 [](FakeSysfsTree* tree, FakeVFIO*) {
			 // The same target with a slash at the end: the name must still come out as saa7134,
			 // not as an empty one, so the row shares its expected text with the one before.
			 ASSERT_EQ(symlink("../../../bus/pci/drivers/saa7134/",
							   tree->PathOf(kFirstCard, "driver").c_str()),
					   0);
		 },
		 kHeldBySaa7134,
		 {"driver-bound"}},
		{"held by a driver whose name holds control characters",
		 nullptr,
		 [](FakeSysfsTree* tree, FakeVFIO*) {
			 // File names may hold a newline or an escape character. Both are expected in escaped
			 // form, as \n and \x1B, in the driver field and in the obstacle, so that a record
			 // keeps one line for each field.
			 ASSERT_EQ(
				 symlink("../drivers/saa\n7134\x1b[2J", tree->PathOf(kFirstCard, "driver").c_str()),
				 0);
		 },
		 "    kernel driver:       saa\\n7134\\x1B[2J\n"
		 "    power state:         D0\n"
		 "    read configuration:  yes\n"
		 "    write configuration: yes\n"
		 "    map registers:       yes\n"
		 "    not usable: the kernel's driver saa\\n7134\\x1B[2J holds the card; unbind it first: "
		 "echo 0000:03:05.0 | tee ROOT/0000:03:05.0/driver/unbind\n",
		 {"driver-bound"}},
		{"base register too small",
		 [](fake_device* card) { card->bars[0].size = 0x100; },
		 nullptr,
		 "    kernel driver:       none\n"
		 "    power state:         D0\n"
		 "    read configuration:  yes\n"
		 "    write configuration: yes\n"
		 "    map registers:       no\n"
		 "    not usable: base register 0 holds 0x100 bytes, fewer than the 0x400 of the chip's "
		 "register block, so the card cannot use it\n",
		 {"bar-too-small"}},
		{"base register not aligned to the register block",
		 [](fake_device* card) { card->bars[0].start = kFirstWindow + 0x200; },
		 nullptr,
		 "    kernel driver:       none\n"
		 "    power state:         D0\n"
		 "    read configuration:  yes\n"
		 "    write configuration: yes\n"
		 "    map registers:       no\n"
		 "    not usable: base register 0 at 0xF0000200 is not aligned to the 0x400 bytes of the "
		 "chip's register block, so the card cannot use it\n",
		 {"bar-unaligned"}},
		{"base register in I/O space",
		 [](fake_device* card) { card->bars[0].flags = kFakeIO; },
		 nullptr,
		 "    kernel driver:       none\n"
		 "    power state:         D0\n"
		 "    read configuration:  yes\n"
		 "    write configuration: yes\n"
		 "    map registers:       no\n"
		 "    not usable: base register 0 is an I/O range; the chip's registers lie in a memory "
		 "range\n",
		 {"bar-io"}},
		{"configuration shown in part, as to a user without CAP_SYS_ADMIN",
		 [](fake_device* card) { card->config_size = 64; },
		 [](FakeSysfsTree* tree, FakeVFIO*) {
			 // The 64 bytes end before 0x44, so the configuration cannot tell the power state. The
			 // D3hot expected here comes from this file; in the later row where power_state is a
			 // FIFO the same card shows "unknown".
			 tree->WriteFile(kFirstCard, "power_state", "D3hot\n");
		 },
		 "    kernel driver:       none\n"
		 "    power state:         D3hot\n"
		 "    read configuration:  in part (64 of 256 bytes)\n"
		 "    write configuration: yes\n"
		 "    map registers:       yes\n"
		 "    not usable: reading the configuration past byte 63, where the power-management "
		 "byte 0x44 lies, needs root (CAP_SYS_ADMIN)\n" +
			 kNoIOMMULine,
		 {"config-needs-root", "vfio-no-iommu"}},
		{"locked-down kernel",
		 nullptr,
		 [](FakeSysfsTree* tree, FakeVFIO*) {
			 // The tree's files can still be written, so the two "no" answers come from this mode
			 // and not from trying the files. Reading the configuration stays "yes", because this
			 // mode refuses writes and mappings.
			 tree->WriteFile("", kLockdownFile, "none [integrity] confidentiality\n");
		 },
		 "    kernel driver:       none\n"
		 "    power state:         D0\n"
		 "    read configuration:  yes\n"
		 "    write configuration: no\n"
		 "    map registers:       no\n"
		 "    not usable: the kernel is locked down (integrity): it refuses register mappings and "
		 "configuration writes through sysfs even to root\n" +
			 kNoIOMMULine,
		 {"lockdown", "vfio-no-iommu"}},
		{"locked-down kernel, the card in an IOMMU group",
		 nullptr,
		 [](FakeSysfsTree* tree, FakeVFIO*) {
			 tree->WriteFile("", kLockdownFile, "none integrity [confidentiality]\n");
			 // The link gives the card an IOMMU group, and so the second obstacle offers the
			 // commands for vfio-pci in place of kNoIOMMULine. The row runs as the test's own
			 // user; the test that becomes nobody expects the same commands with sudo and a chown
			 // of the group.
			 ASSERT_EQ(symlink("../../../kernel/iommu_groups/7",
							   tree->PathOf(kFirstCard, "iommu_group").c_str()),
					   0);
		 },
		 "    kernel driver:       none\n"
		 "    power state:         D0\n"
		 "    read configuration:  yes\n"
		 "    write configuration: no\n"
		 "    map registers:       no\n"
		 "    not usable: the kernel is locked down (confidentiality): it refuses register "
		 "mappings and configuration writes through sysfs even to root\n"
		 "    not usable: VFIO reaches the card without root and under lockdown: modprobe "
		 "vfio-pci; echo vfio-pci | tee ROOT/0000:03:05.0/driver_override; echo "
		 "0000:03:05.0 | tee /sys/bus/pci/drivers_probe\n",
		 {"lockdown", "vfio-way"}},
		{"bound to vfio-pci, its group another user's",
		 nullptr,
		 [](FakeSysfsTree* tree, FakeVFIO* vfio) {
			 vfio->Bind(Card(kFirstCard, kFirstWindow), "7");
			 // The error number decides the advice: EACCES leads to a change of owner, while EBUSY
			 // in the next row means that another program has the group open. The field prints the
			 // system's text for the number in both cases.
			 vfio->FailGroupOpen("7", EACCES);
			 tree->WriteFile(kFirstCard, "power_state", "D3hot\n");
		 },
		 "    kernel driver:       vfio-pci\n"
		 "    VFIO group:          /dev/vfio/7\n"
		 "    open VFIO group:     no (Permission denied)\n"
		 "    power state:         D3hot\n"
		 "    read configuration:  no\n"
		 "    write configuration: no\n"
		 "    map registers:       no\n"
		 "    not usable: opening /dev/vfio/7, the card's VFIO group, needs root or its owner; "
		 "give it to this user: chown $USER /dev/vfio/7 (until the next boot; a udev rule "
		 "makes it last, see saa713x-list(8))\n",
		 {"vfio-group-access"}},
		{"bound to vfio-pci, held by another program",
		 nullptr,
		 [](FakeSysfsTree*, FakeVFIO* vfio) {
			 vfio->Bind(Card(kFirstCard, kFirstWindow), "7");
			 // No power_state file is written in this row, and the configuration is not read while
			 // the group is busy, so the power state is "unknown", although AddCard put D0 into
			 // the configuration.
			 vfio->FailGroupOpen("7", EBUSY);
		 },
		 "    kernel driver:       vfio-pci\n"
		 "    VFIO group:          /dev/vfio/7\n"
		 "    open VFIO group:     no (Device or resource busy)\n"
		 "    power state:         unknown\n"
		 "    read configuration:  no\n"
		 "    write configuration: no\n"
		 "    map registers:       no\n"
		 "    not usable: another program holds the card through VFIO (/dev/vfio/7 is open); end "
		 "it first\n",
		 {"vfio-group-busy"}},
		{"bound to vfio-pci, its group not viable",
		 nullptr,
		 [](FakeSysfsTree*, FakeVFIO* vfio) {
			 vfio->Bind(Card(kFirstCard, kFirstWindow), "7");
			 // The group itself opens, so that field says "yes", and yet the card cannot be used:
			 // VFIO requires the devices of a group to be free of other drivers. The obstacle
			 // therefore names the group's devices folder.
			 vfio->SetViable("7", false);
		 },
		 "    kernel driver:       vfio-pci\n"
		 "    VFIO group:          /dev/vfio/7\n"
		 "    open VFIO group:     yes\n"
		 "    power state:         unknown\n"
		 "    read configuration:  no\n"
		 "    write configuration: no\n"
		 "    map registers:       no\n"
		 "    not usable: VFIO group 7 is not viable: a device in "
		 "/sys/kernel/iommu_groups/7/devices is bound to another driver; bind it to vfio-pci "
		 "too or unbind it (a bridge may keep its driver, and vfio-pci takes no bridge)\n",
		 {"vfio-not-viable"}},
		{"bound to vfio-pci without an IOMMU group",
		 nullptr,
		 [](FakeSysfsTree* tree, FakeVFIO* vfio) {
			 vfio->Bind(Card(kFirstCard, kFirstWindow), "7");
			 // Has to follow Bind, which sets up the group that is taken away here. The card is
			 // left with vfio-pci as its driver and no group: the group field reads "none", and
			 // the machine-readable form leaves it out.
			 tree->RemoveFile(kFirstCard, "iommu_group");
		 },
		 "    kernel driver:       vfio-pci\n"
		 "    VFIO group:          none\n"
		 "    open VFIO group:     no (No such device)\n"
		 "    power state:         unknown\n"
		 "    read configuration:  no\n"
		 "    write configuration: no\n"
		 "    map registers:       no\n"
		 "    not usable: the card is bound to vfio-pci, but the kernel gives it no IOMMU group, "
		 "so VFIO cannot reach it\n",
		 {"vfio-no-group"}},
		{"configuration file missing",
		 nullptr,
		 [](FakeSysfsTree* tree, FakeVFIO*) { tree->RemoveFile(kFirstCard, "config"); },
		 "    kernel driver:       none\n"
		 "    power state:         unknown\n"
		 "    read configuration:  no\n"
		 "    write configuration: no\n"
		 "    map registers:       yes\n"
		 "    not usable: cannot read its configuration: No such file or directory\n"
		 "    not usable: cannot open its configuration for writing: No such file or directory\n",
		 {"config-unreadable", "config-unwritable"}},
		{"resource0 file missing",
		 nullptr,
		 [](FakeSysfsTree* tree, FakeVFIO*) { tree->RemoveFile(kFirstCard, "resource0"); },
		 "    kernel driver:       none\n"
		 "    power state:         D0\n"
		 "    read configuration:  yes\n"
		 "    write configuration: yes\n"
		 "    map registers:       no\n"
		 "    not usable: cannot open its resource0 file: No such file or directory\n",
		 {"resource0-unopenable"}},
		{"configuration file that is a FIFO",
		 nullptr,
		 [](FakeSysfsTree* tree, FakeVFIO*) { tree->ReplaceWithFIFO(kFirstCard, "config"); },
		 "    kernel driver:       none\n"
		 "    power state:         unknown\n"
		 "    read configuration:  no\n"
		 "    write configuration: no\n"
		 "    map registers:       yes\n"
		 "    not usable: cannot read its configuration: not a regular file\n"
		 "    not usable: cannot open its configuration for writing: not a regular file\n",
		 {"config-unreadable", "config-unwritable"}},
		{"configuration cut short, to a user who reads it whole",
		 [](fake_device* card) { card->config_size = 32; },
		 nullptr,
		 "    kernel driver:       none\n"
		 "    power state:         unknown\n"
		 "    read configuration:  in part (32 of 256 bytes)\n"
		 "    write configuration: yes\n"
		 "    map registers:       yes\n"
		 "    not usable: its config file holds 32 bytes, fewer than the configuration space, "
		 "where the power-management byte 0x44 lies, and this user reads it whole "
		 "(CAP_SYS_ADMIN): the file itself is short\n",
		 {"config-short"}},
		{"power_state that is a FIFO, with the configuration shown in part",
		 [](fake_device* card) { card->config_size = 64; },
		 [](FakeSysfsTree* tree, FakeVFIO*) { tree->ReplaceWithFIFO(kFirstCard, "power_state"); },
		 "    kernel driver:       none\n"
		 "    power state:         unknown\n"
		 "    read configuration:  in part (64 of 256 bytes)\n"
		 "    write configuration: yes\n"
		 "    map registers:       yes\n"
		 "    not usable: reading the configuration past byte 63, where the power-management "
		 "byte 0x44 lies, needs root (CAP_SYS_ADMIN)\n" +
			 kNoIOMMULine,
		 {"config-needs-root", "vfio-no-iommu"}},
		{"resource0 file of 0 bytes",
		 nullptr,
		 [](FakeSysfsTree* tree, FakeVFIO*) { tree->ResizeFile(kFirstCard, "resource0", 0); },
		 "    kernel driver:       none\n"
		 "    power state:         D0\n"
		 "    read configuration:  yes\n"
		 "    write configuration: yes\n"
		 "    map registers:       no\n"
		 "    not usable: its resource0 file holds 0 bytes, fewer than the 0x400 of base register "
		 "0, so the registers cannot be mapped\n",
		 {"resource0-too-short"}},
	};
	HangGuard guard;
	for (const auto& row : cases) {
		FakeSysfsTree tree;
		// Declared after the tree it is given and so destroyed before it. The same object serves
		// the three lists of a row, which therefore see the same bindings and failures.
		FakeVFIO vfio(tree);
		fake_device card = Card(kFirstCard, kFirstWindow);
		if (row.prepare != nullptr)
			row.prepare(&card);
		AddCard(&tree, card);
		if (row.finish != nullptr)
			row.finish(&tree, &vfio);
		// A config file of 64 bytes stands for the kernel's view to a user without
		// CAP_SYS_ADMIN, which the list is then run as.
		std::unique_ptr<WithoutSysAdmin> reader;
		// Done after the files are in place, so the setup keeps its rights, and reader lives until
		// the row ends, which covers the three lists. The row of 32 bytes does not match and runs
		// with the test's own capabilities; that is how the list can tell a file that is short
		// from one shown in part.
		if (card.config_size == kUnprivilegedConfigBytes)
			reader = std::make_unique<WithoutSysAdmin>();

		list_result result = ListCards(tree, LIST_HUMAN, &vfio);
		EXPECT_EQ(result.out,
				  kFirstCardLine + Replace(row.fields, "ROOT", tree.Root()) + kDrivesUnusableCard)
			<< row.name;
		EXPECT_EQ(result.err, "") << row.name;
		EXPECT_EQ(result.status, kListNoneUsable) << row.name;
		// A card with an obstacle is left out of the quiet form, so a script gets an empty output
		// together with status 2.
		EXPECT_EQ(ListCards(tree, LIST_QUIET, &vfio).out, "") << row.name;

		list_result machine = ListCards(tree, LIST_MACHINE, &vfio);
		EXPECT_EQ(machine.status, kListNoneUsable) << row.name;
		EXPECT_EQ(RecordFields(machine.out),
				  FieldsAsMachineLines(Replace(row.fields, "ROOT", tree.Root())))
			<< row.name;
		std::string lines = MachineLines(machine.out, "Obstacle");
		std::string expected;
		// The row's own text supplies the reasons for the machine-readable form. They are cut out
		// before ROOT is replaced, so the replacement is made again for each of them below. The
		// row with the missing configuration file, for example, gives two texts, which pair with
		// config-unreadable and config-unwritable.
		std::vector<std::string> texts = LinesAfter(row.fields, "    not usable: ");
		// The loop below uses one index for both vectors, so a row with fewer kinds than texts
		// would read past the end. The assertion ends the test before that.
		ASSERT_EQ(texts.size(), row.kinds.size()) << row.name;
		for (size_t i = 0; i < texts.size(); i++)
			expected += std::string("Obstacle:\t") + row.kinds[i] + " " +
						Replace(texts[i], "ROOT", tree.Root()) + "\n";
		EXPECT_EQ(lines, expected) << row.name;
	}
}


// A card bound to vfio-pci, under lockdown: usable through its group, which the list opens and
// closes without opening the device (that would reset the card), in both forms.
TEST(CardListTest, ACardBoundToVfioPciIsUsableThroughItsGroup)
{
	FakeSysfsTree tree;
	FakeVFIO vfio(tree);
	fake_device card = Card(kFirstCard, kFirstWindow);
	AddCard(&tree, card);
	vfio.Bind(card, "7");
	// AddCard wrote D0 into the configuration, so the D3hot in the expected text shows that this
	// file is the source for a card bound to vfio-pci.
	tree.WriteFile(kFirstCard, "power_state", "D3hot\n");
	tree.WriteFile("", kLockdownFile, "none [integrity] confidentiality\n");

	list_result result = ListCards(tree, LIST_HUMAN, &vfio);
	EXPECT_EQ(result.out, kFirstCardLine +
							  std::string("    kernel driver:       vfio-pci\n"
										  "    VFIO group:          /dev/vfio/7\n"
										  "    open VFIO group:     yes\n"
										  "    power state:         D3hot\n"
										  "    read configuration:  through VFIO\n"
										  "    write configuration: through VFIO\n"
										  "    map registers:       through VFIO\n"
										  "    usable\n") +
							  kDrivesFirstCard);
	EXPECT_EQ(result.err, "");
	EXPECT_EQ(result.status, kListUsable);
	// The whole sequence is compared, so an additional call such as opening the device would fail
	// the test. The group is closed before the container it was checked with. The check stands
	// before the next ListCards, because that list makes its calls through the same fake.
	EXPECT_EQ(vfio.Log(), (std::vector<std::string>{"open /dev/vfio/vfio", "VFIO_GET_API_VERSION",
													"VFIO_CHECK_EXTENSION 1", "open /dev/vfio/7",
													"VFIO_GROUP_GET_STATUS 7", "close group 7",
													"close container"}));

	list_result machine = ListCards(tree, LIST_MACHINE, &vfio);
	// The lines are put together in the order of these calls, so this checks four values and not
	// their places in the record.
	EXPECT_EQ(MachineLines(machine.out, "VFIOGroup") + MachineLines(machine.out, "VFIOGroupOpens") +
				  MachineLines(machine.out, "MapRegisters") + MachineLines(machine.out, "Usable"),
			  "VFIOGroup:\t/dev/vfio/7\nVFIOGroupOpens:\tyes\nMapRegisters:\tthrough VFIO\n"
			  "Usable:\tyes\n");
	EXPECT_EQ(ListCards(tree, LIST_QUIET, &vfio).out, "0000:03:05.0\n");
}


// Each device of vendor 0x1131 is one record, in the order of the human form: the first card
// held by the kernel's driver, a usable one, and one that is not supported. A field without a
// value (no driver) is left out, and SAA713X_PCI_DEVICE moves the driven card.
TEST(CardListTest, MachineReadableFormHasARecordPerDevice)
{
	FakeSysfsTree tree;
	AddCard(&tree, Card(kFirstCard, kFirstWindow));
	ASSERT_EQ(
		symlink("../../../bus/pci/drivers/saa7134", tree.PathOf(kFirstCard, "driver").c_str()), 0);
	fake_device second = Card(kSecondCard, kSecondWindow);
	second.device = 0x7130;
	second.revision = 0;
	second.subsystem_vendor = 0x1131;
	second.subsystem_device = 0;
	AddCard(&tree, second);
	fake_device other("0000:05:00.0");
	// The vendor stays the default 0x1131, which earns the device a record. That record ends after
	// Supported, without chip, access fields or a Driven line.
	other.device = 0x7146;
	other.subsystem_vendor = 0x1131;
	other.subsystem_device = 0;
	tree.AddDevice(other);

	// The Driven line is left out of the texts, because it is the one line that changes when the
	// variable is set; the comparisons insert it after each supported card. The blank line between
	// two records stands at the start of the following text.
	std::string first =
		"Slot:\t0000:03:05.0\n"
		"Vendor:\t1131\n"
		"Device:\t7134\n"
		"SVendor:\t1043\n"
		"SDevice:\t4843\n"
		"Rev:\t01\n"
		"Supported:\tyes\n"
		"Chip:\tSAA7134\n"
		"Driver:\tsaa7134\n"
		"Power:\tD0\n"
		"ConfigRead:\tyes\n"
		"ConfigWrite:\tyes\n"
		"MapRegisters:\tyes\n"
		"Usable:\tno\n"
		"Obstacle:\tdriver-bound the kernel's driver saa7134 holds the card; unbind "
		"it first: echo 0000:03:05.0 | tee " +
		std::string(tree.Root()) + "/0000:03:05.0/driver/unbind\n";
	std::string secondCard = "\n"
							 "Slot:\t0000:04:00.0\n"
							 "Vendor:\t1131\n"
							 "Device:\t7130\n"
							 "SVendor:\t1131\n"
							 "SDevice:\t0000\n"
							 "Rev:\t00\n"
							 "Supported:\tyes\n"
							 "Chip:\tSAA7130\n"
							 "Power:\tD0\n"
							 "ConfigRead:\tyes\n"
							 "ConfigWrite:\tyes\n"
							 "MapRegisters:\tyes\n"
							 "Usable:\tyes\n";
	std::string unsupported = "\n"
							  "Slot:\t0000:05:00.0\n"
							  "Vendor:\t1131\n"
							  "Device:\t7146\n"
							  "SVendor:\t1131\n"
							  "SDevice:\t0000\n"
							  "Rev:\t01\n"
							  "Supported:\tno\n"
							  "\n";

	list_result result = ListCards(tree, LIST_MACHINE);
	// Being held by a driver does not cost the first card its place: it is driven as "first"
	// though its record says Usable: no. The usable second card makes the status kListUsable.
	EXPECT_EQ(result.out, first + "Driven:\tfirst\n" + secondCard + "Driven:\tno\n" + unsupported);
	EXPECT_EQ(result.err, "");
	EXPECT_EQ(result.status, kListUsable);

	ScopedVariable variable("SAA713X_PCI_DEVICE", "04:00.0");
	result = ListCards(tree, LIST_MACHINE);
	// "chosen" takes the place of "first" for the card named by the variable, here given without
	// its domain, and the first card changes to "no". The remaining lines must be the same as
	// before.
	EXPECT_EQ(result.out, first + "Driven:\tno\n" + secondCard + "Driven:\tchosen\n" + unsupported);
	EXPECT_EQ(result.status, kListUsable);
}


// As the user nobody, in a child process whose exit status is the list's: the configuration
// cannot be written and the register window not opened, and VFIO would give the card's group
// to the user.
TEST(CardListTest, AsAnotherUserSaysWhatNeedsRootAndTheVFIOWay)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to become another user";

	FakeSysfsTree tree;
	AddCard(&tree, Card(kFirstCard, kFirstWindow));
	ASSERT_EQ(
		symlink("../../../kernel/iommu_groups/9", tree.PathOf(kFirstCard, "iommu_group").c_str()),
		0);
	std::string lockdown = std::string(tree.Root()) + "/" + kLockdownFile;
	// Stays -1 if there is no child to wait for; WIFEXITED is false for that value, so the
	// assertion below reports it.
	int status = -1;
	captured_output output = CaptureOutput([&] {
		// The child is started inside the capture and inherits the redirected streams, so what it
		// prints arrives in output. A process of its own is needed because giving up root with
		// setuid cannot be undone.
		pid_t child = fork();
		if (child == 0) {
			// The user id goes last, since without root the process could change neither its
			// supplementary groups nor its group id. The exit status 100 keeps a failure here
			// apart from a result of the list.
			if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
				_exit(100);
			CardList list(tree.Root(), lockdown.c_str());
			int result = list.Run(LIST_HUMAN);
			// _exit does not write out buffered output, so without this line the listing could be
			// lost. _exit itself is used so that the child does not run the exit handlers it
			// inherited from the test program.
			fflush(nullptr);
			_exit(result);
		}
		// Waiting inside the capture makes sure that the child has finished printing before the
		// streams are restored and read.
		waitpid(child, &status, 0);
	});

	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), kListNoneUsable);
	// Reading the configuration needs no special right here, so the power state is known while
	// writing and mapping are refused. The number in /dev/vfio/9 is the last part of the
	// iommu_group link made above. The commands carry sudo because this user is not root.
	EXPECT_EQ(output.out, kFirstCardLine +
							  std::string("    kernel driver:       none\n"
										  "    power state:         D0\n"
										  "    read configuration:  yes\n"
										  "    write configuration: no\n"
										  "    map registers:       no\n"
										  "    not usable: writing the configuration (the power "
										  "state) needs root (CAP_DAC_OVERRIDE)\n"
										  "    not usable: mapping the card's registers from ") +
							  tree.Root() +
							  "/0000:03:05.0/resource0 needs root (CAP_DAC_OVERRIDE)\n"
							  "    not usable: VFIO reaches the card without root and under "
							  "lockdown: sudo modprobe vfio-pci; echo vfio-pci | sudo tee " +
							  tree.Root() +
							  "/0000:03:05.0/driver_override; echo 0000:03:05.0 | sudo tee "
							  "/sys/bus/pci/drivers_probe; sudo chown $USER /dev/vfio/9\n" +
							  kDrivesUnusableCard);
	EXPECT_EQ(output.err, "");
}

// A card whose base register 0 holds no address is not usable; with a usable second card the
// list says how to drive that one instead.
TEST(CardListTest, NamesTheUsableCardWhenTheFirstCannotBeUsed)
{
	FakeSysfsTree tree;
	fake_device first = Card(kFirstCard, kFirstWindow);
	// An address of 0 stands for a range that was given no place in memory. It is set before
	// AddCard, so the files are written with it.
	first.bars[0].start = 0;
	AddCard(&tree, first);
	AddCard(&tree, Card(kSecondCard, kSecondWindow));

	list_result result = ListCards(tree);
	// The lines are gathered from the whole listing, so finding exactly one also shows that the
	// second card has no obstacle.
	EXPECT_EQ(LinesAfter(result.out, "    not usable: "),
			  (std::vector<std::string>{"base register 0 is not an assigned 32-bit memory "
										"range, so the card's registers cannot be reached"}));
	// Where the first card cannot be used, the hint names the usable one and the setting to copy;
	// with a usable first card it speaks of "another card" without naming one. The status is
	// kListUsable although the card driven by default is not usable.
	EXPECT_EQ(LinesAfter(result.out, "To drive "),
			  (std::vector<std::string>{
				  "0000:04:00.0, which is usable, set SAA713X_PCI_DEVICE=0000:04:00.0."}));
	EXPECT_EQ(result.status, kListUsable);
	EXPECT_EQ(MachineLines(ListCards(tree, LIST_MACHINE).out, "Obstacle"),
			  "Obstacle:\tbar-unassigned base register 0 is not an assigned 32-bit memory range, "
			  "so the card's registers cannot be reached\n");
}


// A devices folder that cannot be read is said to be so, and there is no card to list.
TEST(CardListTest, SaysWhenItCannotListTheDevices)
{
	FakeSysfsTree tree;
	std::string missing = std::string(tree.Root()) + "/missing";
	list_result result;
	captured_output output = CaptureOutput([&] {
		CardList list(missing.c_str(), "", SystemVFIOCalls(), kFakeVFIOFolder);
		result.status = list.Run(LIST_HUMAN);
	});

	// The captured stream is compared directly, since result gets nothing but the status here. A
	// folder that cannot be listed ends in the same status as one without a supported card, and
	// the message on the error stream tells the two apart.
	EXPECT_EQ(output.err, "saa713x-list: cannot list " + missing + ": No such file or directory\n");
	EXPECT_EQ(result.status, kListNoCard);
}


} // namespace
