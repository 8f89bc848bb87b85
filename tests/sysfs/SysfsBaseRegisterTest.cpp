// Base register 0 of a card on a fake sysfs tree: smaller than the chip's register block, the
// card gives up before mapping, writes nothing into the resource file and keeps no window; moved
// in the configuration space away from the window the kernel reports, or reset by a switch from
// D3hot to D0 made through the configuration, the stand-in refuses the card with a line.
#include <gtest/gtest.h>

#include <string>

#include "card/SAA713x_Card.h"
#include "kernel/hardware/SAA713x_HardwareDriver.h"
#include "registers/SAA713x_Registers.h"
#include "tests/shared_helpers/CapturedOutput.h"
#include "tests/shared_helpers/FakeSysfsTree.h"
#include "tests/shared_helpers/TableRow.h"
#include "tests/sysfs/SysfsRequests.h"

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

const uint32 kWindow = 0xF0000000;
const uint32 kRegisterBlock = 0x400;
const uint8 kBus = 3, kDevice = 5;


std::string
LittleEndian32(uint32 value)
{
	std::string bytes;
	for (int i = 0; i < 4; i++)
		bytes += static_cast<char>(value >> (8 * i));
	return bytes;
}


std::string
MovedLine(const FakeSysfsTree& tree, uint32 found, const char* cause)
{
	char address[16];
	snprintf(address, sizeof(address), "0x%08X", found);
	return std::string("saa713x: ") + kCard + ": base register 0 holds " + address +
		   " in the configuration space, not the kernel's window at 0xF0000000: " + cause +
		   ", so the card's registers cannot be reached; have the kernel take the card anew: "
		   "echo 1 | tee " +
		   tree.Root() + "/" + kCard + "/remove; echo 1 | tee /sys/bus/pci/rescan\n";
}


// The card on the tree, its base register 0 in the configuration space set to bar0 and its
// power-management byte to power (the fake's cards start in D0).
void
AddCard(FakeSysfsTree& tree, uint32 bar0, uint8 power = 0x00)
{
	fake_device card(kCard);
	card.bars = {{kWindow, kRegisterBlock, kFakeMemory32}};
	tree.AddDevice(card);
	std::string config = tree.ReadFile(kCard, "config", 0, 256);
	config.replace(0x10, 4, LittleEndian32(bar0));
	config[0x44] = static_cast<char>(power);
	tree.WriteFile(kCard, "config", config);
}


const char* const kMovedCause = "the card was moved behind the kernel's back";
const char* const kResetCause = "the switch from D3hot to D0 reset it (the card does not keep its "
								"state through D3hot), which the kernel undoes only for a switch "
								"it makes itself";


// Base register 0 as the configuration space holds it, against the kernel's window: only its
// address bits count.
struct placed_row : table_row {
	placed_row(const char* rowName, uint32 value, bool mapped)
		: table_row(rowName), bar0(value), maps(mapped)
	{}

	uint32 bar0;
	bool maps;
};

const placed_row kPlacedRows[] = {
	{"InPlace", kWindow, true},
	{"InPlaceWithTypeBits", kWindow | 0x8, true},
	{"Moved", 0xBAD2AC00, false},
	{"Unprogrammed", 0, false},
};

class SysfsBaseRegisterPlaceTest : public testing::TestWithParam<placed_row> {};

TEST_P(SysfsBaseRegisterPlaceTest, AMovedRegisterIsRefusedBeforeMapping)
{
	const placed_row& row = GetParam();
	FakeSysfsTree tree;
	AddCard(tree, row.bar0);

	SAA713xHardwareDriver driver(tree.Root());
	void* address;
	status_t status;
	captured_output output = CaptureOutput(
		[&] { status = Map(driver, "SAA713x_Registers", kWindow, B_PAGE_SIZE, &address); });
	if (row.maps) {
		EXPECT_EQ(status, B_OK);
		EXPECT_EQ(output.err, "");
		return;
	}
	EXPECT_EQ(status, B_IO_ERROR);
	EXPECT_EQ(address, nullptr);
	EXPECT_EQ(output.err, MovedLine(tree, row.bar0, kMovedCause));
	EXPECT_EQ(Unmap(driver, "SAA713x_Registers"), B_NAME_NOT_FOUND);
}

INSTANTIATE_TEST_SUITE_P(Places, SysfsBaseRegisterPlaceTest, testing::ValuesIn(kPlacedRows),
						 RowName());


// A switch to D0 written through the configuration: the kernel restores nothing, so the base
// registers are checked after a switch from D3hot of a function without No_Soft_Reset.
struct switch_row : table_row {
	switch_row(const char* rowName, uint8 before, uint32 value, status_t answer, bool said)
		: table_row(rowName), power(before), bar0(value), status(answer), line(said)
	{}

	uint8 power;
	uint32 bar0; // after the switch
	status_t status;
	bool line;
};

const switch_row kSwitchRows[] = {
	{"FromD3hotRegistersLost", 0x03, 0, B_IO_ERROR, true},
	{"FromD3hotRegistersKept", 0x03, kWindow, B_OK, false},
	{"FromD3hotWithNoSoftReset", 0x0B, 0, B_OK, false},
	{"FromD0", 0x00, 0, B_OK, false},
};

class SysfsPowerSwitchTest : public testing::TestWithParam<switch_row> {};

TEST_P(SysfsPowerSwitchTest, BaseRegistersAreCheckedAfterASwitchFromD3hot)
{
	const switch_row& row = GetParam();
	FakeSysfsTree tree;
	AddCard(tree, row.bar0, row.power);

	SAA713xHardwareDriver driver(tree.Root());
	status_t status;
	captured_output output = CaptureOutput(
		[&] { status = WriteConfig(driver, kBus, kDevice, 0, 0x44, 1, row.power & ~0x03); });
	EXPECT_EQ(status, row.status);
	EXPECT_EQ(output.err, row.line ? MovedLine(tree, row.bar0, kResetCause) : "");
	EXPECT_EQ(static_cast<uint8>(tree.ReadFile(kCard, "config", 0x44, 1)[0]), row.power & ~0x03);
}

INSTANTIATE_TEST_SUITE_P(Switches, SysfsPowerSwitchTest, testing::ValuesIn(kSwitchRows), RowName());

} // namespace
