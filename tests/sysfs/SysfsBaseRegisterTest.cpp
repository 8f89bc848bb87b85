// A card on a fake sysfs tree whose base register 0 is smaller than the chip's register block:
// the card gives up before mapping, writes nothing into the resource file and keeps no window.
#include <gtest/gtest.h>

#include <string>

#include "CapturedOutput.h"
#include "FakeSysfsTree.h"
#include "SAA713x_Card.h"
#include "SAA713x_Registers.h"
#include "SAA713x_HardwareDriver.h"
#include "SysfsRequests.h"

namespace {

const char* const kCard = "0000:03:05.0";
const uint64 kSmallRegisterSize = 0x10;


TEST(SysfsBaseRegisterTest, SmallBaseRegisterAtTheEndOfAPageStopsTheBringUp)
{
	FakeSysfsTree tree;
	fake_device card(kCard);
	card.bars = {{0xF0000FF0, kSmallRegisterSize, kFakeMemory32}};
	tree.AddDevice(card);
	std::string before = tree.ReadFile(kCard, "resource0", 0, kSmallRegisterSize);
	SAA713xHardwareDriver driver(tree.Root());
	driver.Publish();

	{
		CapturedStream errors(STDERR_FILENO);
		SAA713xCard saa713x;
		EXPECT_EQ(errors.Finish(), "");
		EXPECT_FALSE(saa713x.InitCheck());
	}

	EXPECT_EQ(tree.ReadFile(kCard, "resource0", 0, kSmallRegisterSize), before);
	EXPECT_EQ(Unmap(driver, "SAA713x_Registers"), B_NAME_NOT_FOUND);
}

} // namespace
