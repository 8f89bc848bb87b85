// saa713x-list on fake sysfs trees: the cards in the order of the card's search, what stands in
// the way of each one and what to do, the card that cardtool drives, and the exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "CapturedOutput.h"
#include "CardList.h"
#include "FakeSysfsTree.h"
#include "Program.h"

namespace {

const char* const kFirstCard = "0000:03:05.0";
const char* const kSecondCard = "0000:04:00.0";
const uint64 kFirstWindow = 0xF0000000;
const uint64 kSecondWindow = 0xF0100000;
const uint64 kRegisterBlock = 0x400;
const uid_t kNobody = 65534;

const char* const kFirstCardLine = "0000:03:05.0  SAA7134, revision 0x01, subsystem 1043:4843\n";
const char* const kDrivesFirstCard =
	"cardtool and the radio plug-in drive 0000:03:05.0 (the first supported card).\n";
const char* const kFindsNoCard = "cardtool and the radio plug-in find no card: they report "
								 "\"Failed to initialize SAA713x card. Quitting now.\"\n";


struct list_result {
	int status;
	std::string out;
	std::string err;
};


// Sets an environment variable for the length of a test.
class ScopedVariable {
public:
	ScopedVariable(const char* name, const char* value) : fName(name) { setenv(name, value, 1); }
	~ScopedVariable() { unsetenv(fName); }

private:
	const char* fName;
};


// A card with its register window in resource0 and its configuration in D0.
fake_device
Card(const char* name, uint64 window)
{
	fake_device card(name);
	card.bars = {{window, kRegisterBlock, kFakeMemory32}};
	return card;
}


class CardListTest : public testing::Test {
protected:
	void
	AddCard(const fake_device& card)
	{
		fTree.AddDevice(card);
		std::string config = fTree.ReadFile(card.name, "config", 0, card.config_size);
		if (config.size() > 0x47) {
			config[0x44] = '\x00';
			config[0x47] = '\x00';
		}
		fTree.WriteFile(card.name, "config", config);
	}

	std::string
	LockdownPath() const
	{
		return std::string(fTree.Root()) + "/lockdown";
	}

	list_result
	List(bool quiet = false) const
	{
		list_result result;
		captured_output output = CaptureOutput([&] {
			CardList list(fTree.Root(), LockdownPath().c_str());
			result.status = list.Run(quiet);
		});
		result.out = output.out;
		result.err = output.err;
		return result;
	}

	// The block that saa713x-list prints for a card without problems.
	std::string
	UsableBlock(const std::string& headline) const
	{
		return headline + "    kernel driver:       none\n"
						  "    power state:         D0\n"
						  "    read configuration:  yes\n"
						  "    write configuration: yes\n"
						  "    map registers:       yes\n"
						  "    usable\n";
	}

	FakeSysfsTree fTree;
};


TEST_F(CardListTest, WithoutASupportedCardSaysSoAndExitsOne)
{
	fake_device other("0000:00:00.0");
	other.vendor = 0x8086;
	fTree.AddDevice(other);
	fake_device bridge("0000:00:1e.0");
	bridge.device = 0x7146;
	fTree.AddDevice(bridge);

	list_result result = List();
	EXPECT_EQ(result.out, "0000:00:1e.0  1131:7146: not supported (not an SAA7130/7133/7134/7135)\n"
						  "No supported card (SAA7130, SAA7133, SAA7134 or SAA7135) among the 2 "
						  "PCI devices under " +
							  std::string(fTree.Root()) + ".\n");
	EXPECT_EQ(result.err, "");
	EXPECT_EQ(result.status, kListNoCard);

	list_result quiet = List(true);
	EXPECT_EQ(quiet.out, "");
	EXPECT_EQ(quiet.status, kListNoCard);
}


TEST_F(CardListTest, ListsAUsableCardAndTheCardThatCardtoolDrives)
{
	AddCard(Card(kFirstCard, kFirstWindow));

	list_result result = List();
	EXPECT_EQ(result.out, UsableBlock(kFirstCardLine) + kDrivesFirstCard);
	EXPECT_EQ(result.err, "");
	EXPECT_EQ(result.status, kListUsable);

	list_result quiet = List(true);
	EXPECT_EQ(quiet.out, "0000:03:05.0\n");
	EXPECT_EQ(quiet.status, kListUsable);
}

} // namespace
