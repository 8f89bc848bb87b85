// The card's whole bring-up through the sysfs stand-in on a fake tree: the driver client and
// the card core run unchanged and reach the register window in the card's resource file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "card/SAA713x_Card.h"
#include "kernel/hardware/SAA713x_HardwareDriver.h"
#include "platform/KernelKit.h"
#include "registers/SAA713x_Registers.h"
#include "tests/shared_helpers/CapturedOutput.h"
#include "tests/shared_helpers/FakeSysfsTree.h"
#include "tests/sysfs/SysfsRequests.h"

namespace {

const char* const kCard = "0000:03:05.0";
// The card's window starts half-way into its page; the resource file counts from the page.
const uint32 kWindowAddress = 0xF0001800;
const size_t kWindowOffset = 0x800;


// Before the card: a device of another vendor with the card's id and an unsupported chip of
// the card's vendor, so that the search has to skip both.
class SysfsCardTest : public testing::Test {
protected:
	void
	SetUp() override
	{
		fake_device otherVendor("0000:00:00.0");
		otherVendor.vendor = 0x8086;
		fTree.AddDevice(otherVendor);
		fake_device otherChip("0000:00:1e.0");
		otherChip.device = 0x7146;
		fTree.AddDevice(otherChip);

		fake_device card(kCard);
		card.bars = {{kWindowAddress, kRegisterWindowSize, kFakeMemory32}};
		fTree.AddDevice(card);
		fTree.ResizeFile(kCard, "resource0", B_PAGE_SIZE);

		std::string config = fTree.ReadFile(kCard, "config", 0, 256);
		config[PCI_PM_CONTROL] = '\x00';
		config[PCI_PM_DATA] = '\x00';
		fTree.WriteFile(kCard, "config", config);
	}

	uint32
	Register32(uint32 offset) const
	{
		std::string bytes = fTree.ReadFile(kCard, "resource0", kWindowOffset + offset, 4);
		uint32 value = 0;
		memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof(value)));
		return value;
	}

	uint8
	Register8(uint32 offset) const
	{
		std::string bytes = fTree.ReadFile(kCard, "resource0", kWindowOffset + offset, 1);
		return bytes.empty() ? 0 : static_cast<uint8>(bytes[0]);
	}

	void
	SetRegister32(uint32 offset, uint32 value)
	{
		std::string window = fTree.ReadFile(kCard, "resource0", 0, B_PAGE_SIZE);
		memcpy(&window[kWindowOffset + offset], &value, sizeof(value));
		fTree.WriteFile(kCard, "resource0", window);
	}

	uint8
	ConfigByte(int32 offset) const
	{
		return static_cast<uint8>(fTree.ReadFile(kCard, "config", offset, 1)[0]);
	}

	FakeSysfsTree fTree;
};


TEST_F(SysfsCardTest, BringsTheCardUpInItsRegisterWindow)
{
	SetRegister32(REG_CTRL_2C4, 0xFFFFFFFF);
	SetRegister32(REG_CTRL_2C8, 0xFFFFFFFF);
	SAA713xHardwareDriver driver(fTree.Root());
	driver.Publish();

	{
		CapturedStream bringUp(STDERR_FILENO);
		SAA713xCard card;
		EXPECT_EQ(bringUp.Finish(), "");
		ASSERT_TRUE(card.InitCheck());
		EXPECT_TRUE(card.DevicePresent());
		EXPECT_EQ(card.GetDeviceID(), kSAA7134DeviceID);

		EXPECT_EQ(Register32(REG_CTRL_2C4), 0u);
		EXPECT_EQ(Register32(REG_CTRL_2C8), 0u);
		EXPECT_EQ(Register32(REG_ENABLE_CTRL), 0xFF00u);
		EXPECT_EQ(Register8(REG_SPECIAL_MODE), 1);

		// The power state goes through the card's config file.
		CapturedStream powerLines(STDERR_FILENO);
		card.SetACPIState(kPMStateD3);
		EXPECT_EQ(powerLines.Finish(),
				  "PM State = 0x0\nPM State is now = 0x3\nAnd PM Data is now = 0x0\n");
		EXPECT_EQ(ConfigByte(PCI_PM_CONTROL), kPMStateD3);
		EXPECT_EQ(card.GetACPIState(), kPMStateD3);
		EXPECT_EQ(Register32(REG_ENABLE_CTRL), 0u);
	}

	// The card in D3 is torn down without register writes, which its chip would lose.
	EXPECT_EQ(Register8(REG_SPECIAL_MODE), 1);
	EXPECT_EQ(Register32(REG_ENABLE_CTRL), 0u);

	// The card unmapped its window: the name is free again.
	EXPECT_EQ(Unmap(driver, "SAA713x_Registers"), B_NAME_NOT_FOUND);
}


TEST_F(SysfsCardTest, WindowThatCannotBeMappedStopsTheBringUp)
{
	fTree.RemoveFile(kCard, "resource0");
	SAA713xHardwareDriver driver(fTree.Root());
	driver.Publish();

	CapturedStream errors(STDERR_FILENO);
	SAA713xCard card;
	EXPECT_EQ(errors.Finish(), ">>> PCIDriver Failed to map memory: SAA713x_Registers.\n");
	EXPECT_FALSE(card.InitCheck());
}


// Devices before the card in bus order that must not stop or divert the bring-up: one whose
// record cannot be read, and one whose base register shares the card's page.
TEST_F(SysfsCardTest, DevicesBeforeTheCardDoNotTakeItsPlace)
{
	fake_device broken("0000:00:1d.0");
	broken.bars = {{0xE0000000, 0x1000, kFakeMemory32}};
	fTree.AddDevice(broken);
	fTree.RemoveFile("0000:00:1d.0", "revision");
	fake_device neighbour("0000:00:1f.0");
	neighbour.vendor = 0x8086;
	neighbour.bars = {{kWindowAddress - kWindowOffset, 0x100, kFakeMemory32}};
	fTree.AddDevice(neighbour);
	fTree.ResizeFile("0000:00:1f.0", "resource0", B_PAGE_SIZE);
	SAA713xHardwareDriver driver(fTree.Root());
	driver.Publish();

	{
		CapturedStream bringUp(STDERR_FILENO);
		SAA713xCard card;
		EXPECT_EQ(bringUp.Finish(), "");
		ASSERT_TRUE(card.InitCheck());
		EXPECT_EQ(Register32(REG_ENABLE_CTRL), 0xFF00u) << "not the card's own resource file";
	}
	EXPECT_EQ(fTree.ReadFile("0000:00:1f.0", "resource0", 0, B_PAGE_SIZE),
			  std::string(B_PAGE_SIZE, '\0'));
}

} // namespace
