// The sysfs stand-in on a card bound to vfio-pci: the card is reached through VFIO (the fake
// kernel of FakeVFIO answers), its configuration through the configuration region, its
// register window through BAR0's region, mapped or read and written through the region; what
// stands in the way is explained once; other devices stay on sysfs.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "card/SAA713x_Card.h"
#include "kernel/hardware/SAA713x_HardwareDriver.h"
#include "platform/KernelKit.h"
#include "platform/RegisterAccess.h"
#include "registers/SAA713x_Registers.h"
#include "tests/shared_helpers/CapturedOutput.h"
#include "tests/shared_helpers/FakeSysfsTree.h"
#include "tests/shared_helpers/FakeVFIO.h"
#include "tests/shared_helpers/TableRow.h"
#include "tests/sysfs/SysfsRequests.h"

namespace {

const char* const kCard = "0000:01:05.0";
const char* const kGroup = "5";
const uint32 kAlignedWindow = 0xF0000000;

const std::vector<std::string> kTypeOneSequence = {
	"open /dev/vfio/vfio",
	"VFIO_GET_API_VERSION",
	"VFIO_CHECK_EXTENSION 1",
	"open /dev/vfio/5",
	"VFIO_GROUP_GET_STATUS 5",
	"VFIO_GROUP_SET_CONTAINER 5",
	"VFIO_SET_IOMMU 1",
	"VFIO_GROUP_GET_DEVICE_FD 0000:01:05.0",
	"VFIO_DEVICE_GET_REGION_INFO 7",
};


fake_device
Card(uint32 window)
{
	fake_device card(kCard);
	card.bars = {{window, kRegisterWindowSize, kFakeMemory32}};
	return card;
}


class SysfsVFIOTest : public testing::Test {
protected:
	SysfsVFIOTest() : fVFIO(fTree) {}

	void
	AddCard(uint32 window, bool mappable)
	{
		fake_device card = Card(window);
		fTree.AddDevice(card);
		fTree.ResizeFile(kCard, "resource0", B_PAGE_SIZE);
		fVFIO.Bind(card, kGroup, mappable);
	}

	uint8
	ConfigByte(int32 offset) const
	{
		return static_cast<uint8>(fTree.ReadFile(kCard, "config", offset, 1)[0]);
	}

	uint32
	Register32(uint32 window, uint32 offset) const
	{
		std::string bytes = fTree.ReadFile(kCard, "resource0", window % B_PAGE_SIZE + offset, 4);
		uint32 value = 0;
		memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof(value)));
		return value;
	}

	bool
	Logged(const std::string& prefix) const
	{
		for (const std::string& line : fVFIO.Log()) {
			if (line.compare(0, prefix.size(), prefix) == 0)
				return true;
		}
		return false;
	}

	FakeSysfsTree fTree;
	FakeVFIO fVFIO;
};


std::vector<std::string>
Concatenated(std::vector<std::string> first, const std::vector<std::string>& second)
{
	first.insert(first.end(), second.begin(), second.end());
	return first;
}

} // namespace


TEST_F(SysfsVFIOTest, OpensTheCardInTheTypeOneOrderAndClosesItAtTheEnd)
{
	AddCard(kAlignedWindow, true);
	{
		SAA713xHardwareDriver driver(fTree.Root(), kDefaultPagemapPath, fVFIO, kFakeVFIOFolder);
		uint32 value;
		EXPECT_EQ(ReadConfig(driver, 1, 5, 0, 0, 4, &value), B_OK);
		EXPECT_EQ(value, 0x71341131u);
		EXPECT_EQ(WriteConfig(driver, 1, 5, 0, PCI_PM_CONTROL, 1, kPMStateD3), B_OK);
		EXPECT_EQ(ReadConfig(driver, 1, 5, 0, PCI_PM_CONTROL, 1, &value), B_OK);
		EXPECT_EQ(value, kPMStateD3);
		EXPECT_EQ(ConfigByte(PCI_PM_CONTROL), kPMStateD3);
		EXPECT_EQ(fVFIO.Log(),
				  Concatenated(kTypeOneSequence, {"pread config 0x0 4", "pwrite config 0x44 1",
												  "pread config 0x44 1"}));
		fVFIO.ClearLog();
	}
	EXPECT_EQ(fVFIO.Log(),
			  (std::vector<std::string>{"close 0000:01:05.0", "close group 5", "close container"}));
	EXPECT_EQ(fVFIO.OpenCount(), 0u);
}


// The card's whole bring-up through VFIO: the window mapped where the region allows it, and
// every access read or written through the region where it does not (a window that starts
// inside its page cannot be mapped).
struct bring_up_case : table_row {
	uint32 window;
	bool mappable;
	bool mapped;
};

class SysfsVFIOBringUpTest : public SysfsVFIOTest,
							 public testing::WithParamInterface<bring_up_case> {};

TEST_P(SysfsVFIOBringUpTest, BringsTheCardUpInBAR0sRegion)
{
	const bring_up_case& row = GetParam();
	AddCard(row.window, row.mappable);
	SAA713xHardwareDriver driver(fTree.Root(), kDefaultPagemapPath, fVFIO, kFakeVFIOFolder);
	driver.Publish();
	{
		CapturedStream bringUp(STDERR_FILENO);
		SAA713xCard card;
		EXPECT_EQ(bringUp.Finish(), "");
		ASSERT_TRUE(card.InitCheck());
		EXPECT_EQ(card.GetDeviceID(), kSAA7134DeviceID);
		EXPECT_EQ(Register32(row.window, REG_ENABLE_CTRL), 0xFF00u);

		CapturedStream powerLines(STDERR_FILENO);
		card.SetACPIState(kPMStateD3);
		EXPECT_EQ(powerLines.Finish(),
				  "PM State = 0x0\nPM State is now = 0x3\nAnd PM Data is now = 0x0\n");
		EXPECT_EQ(ConfigByte(PCI_PM_CONTROL), kPMStateD3);
		EXPECT_EQ(Register32(row.window, REG_ENABLE_CTRL), 0u);
	}
	EXPECT_EQ(Logged("mmap 0x0 0x1000"), row.mapped);
	EXPECT_EQ(Logged("pwrite bar0 0x2a8 4"), !row.mapped);
	EXPECT_EQ(Unmap(driver, "SAA713x_Registers"), B_NAME_NOT_FOUND) << "the card unmapped it";
}

INSTANTIATE_TEST_SUITE_P(
	Windows, SysfsVFIOBringUpTest,
	testing::Values(bring_up_case{{"Mapped"}, kAlignedWindow, true, true},
					bring_up_case{{"RegionWithoutMmap"}, kAlignedWindow, false, false},
					bring_up_case{{"WindowInsideItsPage"}, 0xF0001800, true, false}),
	RowName());


// Bytes of the window that lie outside the region, in a page mapped through the region, read
// as all ones and take no write.
TEST_F(SysfsVFIOTest, WindowBytesPastTheRegionReadAllOnes)
{
	AddCard(kAlignedWindow, false);
	SAA713xHardwareDriver driver(fTree.Root(), kDefaultPagemapPath, fVFIO, kFakeVFIOFolder);
	void* address;
	ASSERT_EQ(Map(driver, "SAA713x_Registers", kAlignedWindow, B_PAGE_SIZE, &address), B_OK);
	volatile uint8* window = static_cast<volatile uint8*>(address);

	write_reg32(reinterpret_cast<volatile uint32*>(window + 0x3FC), 0x12345678);
	write_reg32(reinterpret_cast<volatile uint32*>(window + 0x400), 0x12345678);
	EXPECT_EQ(read_reg32(reinterpret_cast<volatile uint32*>(window + 0x3FC)), 0x12345678u);
	EXPECT_EQ(read_reg8(window + 0x3FF), 0x12);
	EXPECT_EQ(read_reg32(reinterpret_cast<volatile uint32*>(window + 0x400)), 0xFFFFFFFFu);
	EXPECT_EQ(Register32(kAlignedWindow, 0x400), 0u);
	EXPECT_EQ(Unmap(driver, "SAA713x_Registers"), B_OK);
}


// What stands in the way of VFIO: the request fails, the hint comes once over two requests,
// and nothing is left open.
struct failure_case : table_row {
	std::function<void(FakeVFIO*, FakeSysfsTree*)> arrange;
	status_t status;
	const char* hint;
};

class SysfsVFIOFailureTest : public SysfsVFIOTest,
							 public testing::WithParamInterface<failure_case> {};

TEST_P(SysfsVFIOFailureTest, RefusesAndSaysWhyOnce)
{
	const failure_case& row = GetParam();
	AddCard(kAlignedWindow, true);
	row.arrange(&fVFIO, &fTree);
	SAA713xHardwareDriver driver(fTree.Root(), kDefaultPagemapPath, fVFIO, kFakeVFIOFolder);

	CapturedStream errors(STDERR_FILENO);
	uint32 value;
	EXPECT_EQ(ReadConfig(driver, 1, 5, 0, PCI_PM_CONTROL, 1, &value), row.status);
	void* address;
	EXPECT_EQ(Map(driver, "SAA713x_Registers", kAlignedWindow, B_PAGE_SIZE, &address), row.status);
	EXPECT_EQ(address, nullptr);
	EXPECT_EQ(errors.Finish(), row.hint);
	EXPECT_EQ(fVFIO.OpenCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
	Failures, SysfsVFIOFailureTest,
	testing::Values(
		failure_case{{"NoIOMMUGroup"},
					 [](FakeVFIO*, FakeSysfsTree* tree) { tree->RemoveFile(kCard, "iommu_group"); },
					 B_IO_ERROR,
					 "saa713x: 0000:01:05.0: the card is bound to vfio-pci, but the kernel gives "
					 "it no IOMMU group, so VFIO cannot reach it\n"},
		failure_case{{"GroupOfAnotherUser"},
					 [](FakeVFIO* vfio, FakeSysfsTree*) { vfio->FailGroupOpen(kGroup, EACCES); },
					 B_PERMISSION_DENIED,
					 "saa713x: 0000:01:05.0: opening /dev/vfio/5, the card's VFIO group, needs "
					 "root or its owner; give it to this user: chown $USER /dev/vfio/5 (until "
					 "the next boot; a udev rule makes it last, see saa713x-list(8))\n"},
		failure_case{{"GroupNotViable"},
					 [](FakeVFIO* vfio, FakeSysfsTree*) { vfio->SetViable(kGroup, false); },
					 B_IO_ERROR,
					 "saa713x: 0000:01:05.0: VFIO group 5 is not viable: a device in "
					 "/sys/kernel/iommu_groups/5/devices is bound to another driver; bind it "
					 "to vfio-pci too or unbind it (a bridge may keep its driver, and vfio-pci "
					 "takes no bridge)\n"},
		failure_case{{"NoTypeOneIOMMU"},
					 [](FakeVFIO* vfio, FakeSysfsTree*) { vfio->SetType1(false); },
					 B_IO_ERROR,
					 "saa713x: 0000:01:05.0: reaching the card through VFIO failed at "
					 "VFIO_CHECK_EXTENSION(VFIO_TYPE1_IOMMU): Operation not supported\n"}),
	RowName());


// The group's name comes from a link in the tree: the hint shows it escaped, so that it can
// neither split the line nor reach the terminal as a sequence.
TEST_F(SysfsVFIOTest, HintShowsTheGroupNameEscaped)
{
	const char* const kOddGroup = "5\n\x1B[2J";
	fake_device card = Card(kAlignedWindow);
	fTree.AddDevice(card);
	fTree.ResizeFile(kCard, "resource0", B_PAGE_SIZE);
	fVFIO.Bind(card, kOddGroup, true);
	fVFIO.SetViable(kOddGroup, false);
	SAA713xHardwareDriver driver(fTree.Root(), kDefaultPagemapPath, fVFIO, kFakeVFIOFolder);

	CapturedStream errors(STDERR_FILENO);
	uint32 value;
	EXPECT_EQ(ReadConfig(driver, 1, 5, 0, PCI_PM_CONTROL, 1, &value), B_IO_ERROR);
	EXPECT_EQ(errors.Finish(),
			  "saa713x: 0000:01:05.0: VFIO group 5\\n\\x1B[2J is not viable: a device "
			  "in /sys/kernel/iommu_groups/5\\n\\x1B[2J/devices is bound to another "
			  "driver; bind it to vfio-pci too or unbind it (a bridge may keep its driver, "
			  "and vfio-pci takes no bridge)\n");
}


// A group opens for one process at a time: a second driver is refused while the first holds
// the card, and reaches it once the first has let it go.
TEST_F(SysfsVFIOTest, ASecondDriverWaitsForTheFirstToLetGo)
{
	AddCard(kAlignedWindow, true);
	std::unique_ptr<SAA713xHardwareDriver> first(
		new SAA713xHardwareDriver(fTree.Root(), kDefaultPagemapPath, fVFIO, kFakeVFIOFolder));
	SAA713xHardwareDriver second(fTree.Root(), kDefaultPagemapPath, fVFIO, kFakeVFIOFolder);
	uint32 value;
	ASSERT_EQ(ReadConfig(*first, 1, 5, 0, PCI_PM_CONTROL, 1, &value), B_OK);

	CapturedStream errors(STDERR_FILENO);
	EXPECT_EQ(ReadConfig(second, 1, 5, 0, PCI_PM_CONTROL, 1, &value), B_IO_ERROR);
	EXPECT_EQ(ReadConfig(second, 1, 5, 0, PCI_PM_CONTROL, 1, &value), B_IO_ERROR);
	first.reset();
	EXPECT_EQ(ReadConfig(second, 1, 5, 0, 0, 2, &value), B_OK);
	EXPECT_EQ(value, 0x1131u);
	EXPECT_EQ(errors.Finish(), "saa713x: 0000:01:05.0: another program holds the card through "
							   "VFIO (/dev/vfio/5 is open); end it first\n");
}


// Only a supported card bound to vfio-pci goes through VFIO: an unbound card and another
// vendor's device bound to vfio-pci are read through their config files.
TEST_F(SysfsVFIOTest, OtherDevicesStayOnSysfs)
{
	fake_device unbound(kCard);
	fTree.AddDevice(unbound);
	fake_device other("0000:01:06.0");
	other.vendor = 0x8086;
	fTree.AddDevice(other);
	fVFIO.Bind(other, "6");
	SAA713xHardwareDriver driver(fTree.Root(), kDefaultPagemapPath, fVFIO, kFakeVFIOFolder);

	uint32 value;
	EXPECT_EQ(ReadConfig(driver, 1, 5, 0, 0, 2, &value), B_OK);
	EXPECT_EQ(value, 0x1131u);
	EXPECT_EQ(ReadConfig(driver, 1, 6, 0, 0, 2, &value), B_OK);
	EXPECT_EQ(value, 0x8086u);
	EXPECT_EQ(fVFIO.Log(), std::vector<std::string>());
}


// Conventional PCI cards behind one bridge share an IOMMU group, which the kernel lets a
// process open once: both cards are reached through the one group, and all is closed at the
// end.
TEST_F(SysfsVFIOTest, CardsOfOneGroupShareIt)
{
	AddCard(kAlignedWindow, true);
	fake_device second("0000:01:06.0");
	second.device = 0x7133;
	second.bars = {{kAlignedWindow + B_PAGE_SIZE, kRegisterWindowSize, kFakeMemory32}};
	fTree.AddDevice(second);
	fVFIO.Bind(second, kGroup);
	{
		SAA713xHardwareDriver driver(fTree.Root(), kDefaultPagemapPath, fVFIO, kFakeVFIOFolder);
		CapturedStream errors(STDERR_FILENO);
		uint32 first;
		uint32 other;
		EXPECT_EQ(ReadConfig(driver, 1, 5, 0, 0, 4, &first), B_OK);
		EXPECT_EQ(ReadConfig(driver, 1, 6, 0, 0, 4, &other), B_OK);
		EXPECT_EQ(errors.Finish(), "");
		EXPECT_EQ(first, 0x71341131u);
		EXPECT_EQ(other, 0x71331131u);
		EXPECT_EQ(fVFIO.Log(),
				  Concatenated(kTypeOneSequence,
							   {"pread config 0x0 4", "VFIO_GROUP_GET_DEVICE_FD 0000:01:06.0",
								"VFIO_DEVICE_GET_REGION_INFO 7", "pread config 0x0 4"}));
	}
	EXPECT_EQ(fVFIO.OpenCount(), 0u);
}
