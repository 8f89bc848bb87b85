// The sysfs stand-in's eight requests against fake sysfs trees: enumeration and the device
// record, configuration reads and writes, mapping by name, locking and physical addresses,
// and broken files under the tree.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/DriverInterface.h"
#include "kernel/hardware/SAA713x_HardwareDriver.h"
#include "platform/KernelKit.h"
#include "tests/shared_helpers/CapturedOutput.h"
#include "tests/shared_helpers/FakeSysfsTree.h"
#include "tests/shared_helpers/TableRow.h"
#include "tests/shared_helpers/WithoutSysAdmin.h"
#include "tests/sysfs/SysfsRequests.h"

namespace {

// Almost every test follows one path: build a fake tree, spoil or adjust its files, construct a
// SAA713xHardwareDriver on its root, send requests through helpers such as GetInfo, ReadConfig and
// Map, then compare statuses, file contents and the text on standard error. The tree and
// SAA713X_PCI_DEVICE are put in place before the driver that should see them is constructed, and
// the variable is unset again because the environment is shared by the whole test process. Larger
// suites are tables whose rows derive from table_row, with a fresh fixture for each row. The
// memory tests need no device, so they give the driver a root that does not exist and, for address
// translation, a page map file of their own.
const char* const kCard = "0000:01:00.0";
// Linux systems commonly give this number to the user and group nobody; the unprivileged test
// passes it to both setgid and setuid.
const uid_t kNobody = 65534;


// #pragma mark - Helpers


std::string
LittleEndian(uint32 value, size_t bytes)
{
	// The lowest byte comes first, so LittleEndian(0xC0FFEE01, 4) gives 01 EE FF C0. At most 4
	// bytes may be asked for, since shifting a 32-bit value by 32 or more is undefined.
	std::string text;
	for (size_t i = 0; i < bytes; i++)
		text += static_cast<char>(value >> (8 * i));
	return text;
}


// #pragma mark - Enumeration


TEST(SysfsEnumerationTest, ListsDevicesInDomainBusDeviceFunctionOrder)
{
	FakeSysfsTree tree;
	// The names are deliberately out of order, and each device id records the place of creation:
	// 0x100 + 4 = 0x104 marks 0000:00:02.0, which must come out first. Hence a list in creation
	// order fails at index 0.
	const char* const created[] = {"0000:02:00.0", "0001:00:00.0", "0000:00:1f.3",
								   "0000:00:02.1", "0000:00:02.0", "0000:00:0a.0"};
	for (size_t i = 0; i < std::size(created); i++) {
		fake_device device;
		device.name = created[i];
		device.device = static_cast<uint16>(0x100 + i);
		tree.AddDevice(device);
	}
	// A folder whose name is no PCI address and a plain file beside the devices must both be
	// passed over; if either were listed, the records would shift or index 6 would find a device.
	tree.AddDevice(fake_device{"power"});
	tree.WriteFile("", "uevent", "not a device\n");

	SAA713xHardwareDriver driver(tree.Root());
	// The record has no domain field, so 0001:00:00.0 reads as 0, 0, 0 and can be told only by its
	// id 0x101. It stands last although its bus is 0, because the domain is compared before the
	// bus.
	struct {
		uint16 device_id;
		uint8 bus, device, function;
	} expected[] = {
		{0x104, 0, 2, 0},    {0x103, 0, 2, 1}, {0x105, 0, 0x0a, 0},
		{0x102, 0, 0x1f, 3}, {0x100, 2, 0, 0}, {0x101, 0, 0, 0},
	};
	for (size_t i = 0; i < std::size(expected); i++) {
		pci_info info;
		// Starting from -1 makes the check fail if the request leaves the status untouched; the
		// loop over bad indices below starts from 0 for the same reason.
		int32 status = -1;
		ASSERT_EQ(GetInfo(driver, static_cast<int32>(i), &info, &status), B_OK) << i;
		EXPECT_EQ(status, 0) << i;
		EXPECT_EQ(info.device_id, expected[i].device_id) << i;
		EXPECT_EQ(info.bus, expected[i].bus) << i;
		EXPECT_EQ(info.device, expected[i].device) << i;
		EXPECT_EQ(info.function, expected[i].function) << i;
	}

	// One past the last record (6), a negative index and the largest one: each must be reported
	// through the status, not by handing out a record.
	for (int32 index : {static_cast<int32>(std::size(expected)), -1, INT32_MAX}) {
		pci_info info;
		int32 status = 0;
		GetInfo(driver, index, &info, &status);
		EXPECT_NE(status, 0) << index;
	}
}


TEST(SysfsEnumerationTest, FillsEveryFieldOfTheRecord)
{
	FakeSysfsTree tree;
	fake_device card;
	// Bus, device and function are all different and nonzero, so fields swapped or left out would
	// show.
	card.name = "0000:05:03.1";
	card.vendor = 0x1131;
	card.device = 0x7133;
	card.subsystem_vendor = 0x5168;
	card.subsystem_device = 0x0138;
	card.revision = 0xD1;
	card.bars = {
		{0xF0000000, 0x400, kFakeMemory32},
		{0, 0, 0},
		{0xE0000000, 0x100000, kFakeMemory64Prefetchable},
		{0, 0, 0},
		{0x0000E000, 0x20, kFakeIO},
		{0x4000000000, 0x80000, 0x140204},
	};
	tree.AddDevice(card);

	SAA713xHardwareDriver driver(tree.Root());
	pci_info info;
	// Filling the record with 0xAB exposes any field the driver does not write: unused base
	// registers and the class bytes must come back as 0, not as leftovers.
	memset(&info, 0xAB, sizeof(info));
	int32 status = -1;
	ASSERT_EQ(GetInfo(driver, 0, &info, &status), B_OK);
	ASSERT_EQ(status, 0);

	EXPECT_EQ(info.vendor_id, 0x1131);
	EXPECT_EQ(info.device_id, 0x7133);
	EXPECT_EQ(info.u.h0.subsystem_vendor_id, 0x5168);
	EXPECT_EQ(info.u.h0.subsystem_id, 0x0138);
	EXPECT_EQ(info.revision, 0xD1);
	EXPECT_EQ(info.bus, 5);
	EXPECT_EQ(info.device, 3);
	EXPECT_EQ(info.function, 1);
	// The OR of the four bytes is 0 only if each of them is 0, so one check covers them all.
	EXPECT_EQ(info.class_api | info.class_sub | info.class_base | info.header_type, 0);

	// The BAR above 4 GiB cannot be told in the record's 32 bits: it reads as unused.
	const uint32 addresses[] = {0xF0000000, 0, 0xE0000000, 0, 0xE000, 0};
	const uint32 sizes[] = {0x400, 0, 0x100000, 0, 0x20, 0};
	// Plain 32-bit memory has no flag set, I/O ports have PCI_address_space, and the 64-bit
	// prefetchable window has two flags. That window takes two base registers in PCI, which is why
	// slot 3 after it is empty.
	const uint8 flags[] = {
		0, 0, PCI_address_type_64 | PCI_address_prefetchable, 0, PCI_address_space, 0};
	for (int i = 0; i < kPCIBaseRegisterCount; i++) {
		EXPECT_EQ(info.u.h0.base_registers[i], addresses[i]) << "BAR " << i;
		EXPECT_EQ(info.u.h0.base_register_sizes[i], sizes[i]) << "BAR " << i;
		EXPECT_EQ(info.u.h0.base_register_flags[i], flags[i]) << "BAR " << i;
	}
}


// An absent tree behaves like an empty list: the request itself succeeds with B_OK, and the status
// says that index 0 does not exist.
TEST(SysfsEnumerationTest, MissingRootHasNoDevices)
{
	SAA713xHardwareDriver driver("/nonexistent/sysfs/root");
	pci_info info;
	int32 status = 0;
	EXPECT_EQ(GetInfo(driver, 0, &info, &status), B_OK);
	EXPECT_NE(status, 0);
}


// A search that runs past the end of the list found no card: where no listed device is a
// supported chip, that is said once, with the number of devices; a list that holds one, or that
// SAA713X_PCI_DEVICE emptied (which has its own line), gets no such line.
TEST(SysfsEnumerationTest, SaysOnceThatNoListedDeviceIsASupportedChip)
{
	const struct {
		const char* name;
		std::vector<uint16> devices; // of vendor 0x1131, at 00:01.0, 00:02.0, ...
		// The value may leave out the domain: 00:01.0 chooses 0000:00:01.0. In the second row this
		// shrinks the list to one device, so the message counts 1 and the 0x7134 at 00:02.0 does
		// not silence it.
		const char* selection;
		const char* line; // ROOT stands for the tree's folder
	} cases[] = {
		{"two other devices",
		 {0x7146, 0x7160},
		 nullptr,
		 "saa713x: no supported chip (SAA7130, SAA7133, SAA7134 or SAA7135) among the 2 PCI "
		 "devices under ROOT; saa713x-list says more\n"},
		{"one chosen device",
		 {0x7146, 0x7134},
		 "00:01.0",
		 "saa713x: no supported chip (SAA7130, SAA7133, SAA7134 or SAA7135) among the 1 PCI "
		 "device under ROOT; saa713x-list says more\n"},
		{"a supported chip behind another device", {0x7146, 0x7130}, nullptr, ""},
		{"a choice that names no device",
		 {0x7146},
		 "00:09.0",
		 "saa713x: SAA713X_PCI_DEVICE=00:09.0 names no PCI device; no device is listed\n"},
	};
	for (const auto& row : cases) {
		FakeSysfsTree tree;
		for (size_t i = 0; i < row.devices.size(); i++) {
			// The name has room for one digit, so a row can hold at most nine devices.
			fake_device device("0000:00:0" + std::to_string(i + 1) + ".0");
			device.device = row.devices[i];
			tree.AddDevice(device);
		}
		if (row.selection != nullptr)
			setenv("SAA713X_PCI_DEVICE", row.selection, 1);
		captured_output output = CaptureOutput([&] {
			SAA713xHardwareDriver driver(tree.Root());
			// Each pass walks the list until the status turns nonzero, thus running past the end
			// twice, while the expected text holds the line just once.
			for (int32 pass = 0; pass < 2; pass++) {
				pci_info info;
				int32 status = 0;
				for (int32 index = 0; GetInfo(driver, index, &info, &status) == B_OK && status == 0;
					 index++) {
				}
			}
		});
		// Left set, the variable would narrow the device list of the next row and of later tests.
		unsetenv("SAA713X_PCI_DEVICE");

		std::string line = row.line;
		// The tree's folder is known only at run time, so the placeholder is replaced here; rows
		// without it are compared as written.
		size_t root = line.find("ROOT");
		if (root != std::string::npos)
			line.replace(root, 4, tree.Root());
		EXPECT_EQ(output.err, line) << row.name;
		EXPECT_EQ(output.out, "") << row.name;
	}
}


TEST(SysfsControlTest, RefusesShortBlocksAndUnknownRequests)
{
	FakeSysfsTree tree;
	tree.AddDevice(fake_device{kCard});
	SAA713xHardwareDriver driver(tree.Root());

	pci_info info;
	pci_info_args args;
	memset(&args, 0, sizeof(args));
	args.info = &info;
	// One byte less than the block is the closest wrong length, so a check that merely asks for a
	// nonzero length would not pass.
	EXPECT_EQ(driver.Control(DRIVER_GET_PCI_INFO, &args, sizeof(args) - 1), B_BAD_VALUE);
	EXPECT_EQ(driver.Control(DRIVER_GET_PCI_INFO, nullptr, sizeof(args)), B_BAD_VALUE);
	// The pointer and length are those of a valid block, which leaves the unknown request code as
	// the reason for refusal.
	EXPECT_EQ(driver.Control(DRIVER_GET_PHYSICAL_ADDRESS + 1, &args, sizeof(args)), B_BAD_VALUE);

	memory_args memory;
	memset(&memory, 0, sizeof(memory));
	EXPECT_EQ(driver.Control(DRIVER_UNMAP_MEMORY, &memory, sizeof(memory) - 1), B_BAD_VALUE);
}


// #pragma mark - Broken trees


struct broken_case : table_row {
	// The name of the file inside kCard's folder that is removed or overwritten before the driver
	// is constructed.
	const char* file;
	const char* text; // null: the file is missing
};

// Each row spoils one file of an otherwise good device. The values too wide are one above the
// limit: 0x10000 does not fit 16 bits and 0x100 does not fit 8, and both would turn into a
// plausible 0 if cut to size. A resource file needs six lines of three numbers; the rows give
// three lines, a first line of two numbers, and a first line with letters that are no hexadecimal
// digits.
const broken_case kBrokenCases[] = {
	{"MissingVendor", "vendor", nullptr},
	{"GarbageDevice", "device", "0xZZZZ\n"},
	{"EmptyDevice", "device", ""},
	{"SubsystemTooWide", "subsystem_vendor", "0x10000\n"},
	{"MissingSubsystemDevice", "subsystem_device", nullptr},
	{"RevisionTooWide", "revision", "0x100\n"},
	{"MissingResource", "resource", nullptr},
	{"EmptyResource", "resource", ""},
	{"ResourceCutAfterThreeLines", "resource",
	 "0x00000000f0000000 0x00000000f0000fff 0x0000000000040200\n"
	 "0x0000000000000000 0x0000000000000000 0x0000000000000000\n"
	 "0x0000000000000000 0x0000000000000000 0x0000000000000000\n"},
	{"ShortResourceLine", "resource",
	 "0x00000000f0000000 0x00000000f0000fff\n"
	 "0x0000000000000000 0x0000000000000000 0x0000000000000000\n"
	 "0x0000000000000000 0x0000000000000000 0x0000000000000000\n"
	 "0x0000000000000000 0x0000000000000000 0x0000000000000000\n"
	 "0x0000000000000000 0x0000000000000000 0x0000000000000000\n"
	 "0x0000000000000000 0x0000000000000000 0x0000000000000000\n"},
	{"MalformedResourceLine", "resource",
	 "0x00000000f0000000 0x00000000f0000fff 0x00000000000402QQ\n"
	 "0x0000000000000000 0x0000000000000000 0x0000000000000000\n"
	 "0x0000000000000000 0x0000000000000000 0x0000000000000000\n"
	 "0x0000000000000000 0x0000000000000000 0x0000000000000000\n"
	 "0x0000000000000000 0x0000000000000000 0x0000000000000000\n"
	 "0x0000000000000000 0x0000000000000000 0x0000000000000000\n"},
};

// A device whose record is broken, before a good one in bus order.
class SysfsBrokenTreeTest : public testing::TestWithParam<broken_case> {
protected:
	// The broken card is on bus 1 and the good one on bus 2, so a driver that listed the broken
	// one, or stopped at it, could not answer index 0 with bus 2. Their windows differ so that a
	// mapping tells which card was accepted.
	void
	SetUp() override
	{
		fake_device broken(kCard);
		broken.bars = {{0xF0000000, 0x1000, kFakeMemory32}};
		fTree.AddDevice(broken);
		fake_device good(kGoodCard);
		good.bars = {{0xF0010000, 0x1000, kFakeMemory32}};
		fTree.AddDevice(good);
	}

	// The broken device is left out: the good one is device 0 and the only one, and only its
	// register can be mapped.
	void
	ExpectOnlyTheGoodDevice()
	{
		// A new driver is made at each call, because the FIFO test calls this again after changing
		// the tree.
		SAA713xHardwareDriver driver(fTree.Root());
		pci_info info;
		memset(&info, 0xAB, sizeof(info));
		int32 status = -1;
		EXPECT_EQ(GetInfo(driver, 0, &info, &status), B_OK);
		EXPECT_EQ(status, 0);
		EXPECT_EQ(info.bus, 2);
		EXPECT_EQ(GetInfo(driver, 1, &info, &status), B_OK);
		EXPECT_NE(status, 0);

		void* address = nullptr;
		// The window of the device left out must be refused, and the refusal must not use up the
		// name, since the next request maps the good card under the same one.
		EXPECT_EQ(Map(driver, "SAA713x_Registers", 0xF0000000, 0x1000, &address), B_BAD_VALUE);
		EXPECT_EQ(address, nullptr);
		EXPECT_EQ(Map(driver, "SAA713x_Registers", 0xF0010000, 0x1000, &address), B_OK);
		EXPECT_NE(address, nullptr);
	}

	const char* const kGoodCard = "0000:02:00.0";
	FakeSysfsTree fTree;
};


TEST_P(SysfsBrokenTreeTest, LeavesTheDeviceOutOfTheList)
{
	const broken_case& row = GetParam();
	// A null text removes the file, while an empty string leaves a file of 0 bytes; the table has
	// rows for both.
	if (row.text == nullptr)
		fTree.RemoveFile(kCard, row.file);
	else
		fTree.WriteFile(kCard, row.file, row.text);
	ExpectOnlyTheGoodDevice();
}


INSTANTIATE_TEST_SUITE_P(Files, SysfsBrokenTreeTest, testing::ValuesIn(kBrokenCases), RowName());


// The device left out cannot be chosen either, and choosing it is said as for any device that
// is not listed.
TEST_F(SysfsBrokenTreeTest, ChoosingTheDeviceLeftOutIsExplained)
{
	fTree.RemoveFile(kCard, "revision");
	setenv("SAA713X_PCI_DEVICE", kCard, 1);
	SAA713xHardwareDriver driver(fTree.Root());
	pci_info info;
	int32 status = 0;
	// Capturing starts after the driver is constructed, so the expected line has to come from the
	// request.
	CapturedStream errors(STDERR_FILENO);
	EXPECT_EQ(GetInfo(driver, 0, &info, &status), B_OK);
	std::string said = errors.Finish();
	unsetenv("SAA713X_PCI_DEVICE");

	EXPECT_NE(status, 0);
	EXPECT_EQ(said, std::string("saa713x: SAA713X_PCI_DEVICE=") + kCard +
						" names no PCI device; no device is listed\n");
}


// This test borrows the fixture of the parameterised suite but runs without a row, so neither it
// nor the fixture code it uses may call GetParam().
TEST_F(SysfsBrokenTreeTest, FIFOInPlaceOfARecordFileLeavesTheDeviceOut)
{
	// Opening a FIFO for reading normally blocks until a writer appears, so the guard must be in
	// place before the driver meets one.
	HangGuard guard;
	for (const char* file : {"vendor", "resource"}) {
		std::string text = fTree.ReadFile(kCard, file, 0, 4096);
		fTree.ReplaceWithFIFO(kCard, file);
		ExpectOnlyTheGoodDevice();
		// The FIFO has to go before the text is written back, as writing into it would block too.
		// Restoring the file means that the second round fails because of resource alone.
		fTree.RemoveFile(kCard, file);
		fTree.WriteFile(kCard, file, text);
	}
}


TEST_F(SysfsBrokenTreeTest, OverlongIdFileLeavesTheDeviceOut)
{
	// The text begins with a valid id, so its length of 5007 bytes is what leaves the device out.
	// That is more than the 4096-byte page which bounds a sysfs attribute.
	fTree.WriteFile(kCard, "vendor", "0x1131\n" + std::string(5000, ' '));
	ExpectOnlyTheGoodDevice();
}


// #pragma mark - Configuration


// Devices for the configuration requests: the card, refused writers, truncated configuration
// files and one bus position found in two domains.
class SysfsConfigTest : public testing::Test {
protected:
	void
	SetUp() override
	{
		fTree.AddDevice(fake_device{kCard});
		std::string powerByte(1, '\x0B');
		// A nonzero power byte lets the tests tell a real read from a default 0, and a refused
		// write from one that went through.
		WriteBytes(kCard, 0x44, powerByte);

		// Each of these two devices departs from the supported card in one half of its identity,
		// here the vendor and below the device id, so the write tests check both halves
		// separately.
		fake_device otherVendor{"0000:00:02.0"};
		otherVendor.vendor = 0x8086;
		fTree.AddDevice(otherVendor);
		fake_device otherChip{"0000:00:03.0"};
		otherChip.device = 0x7146;
		fTree.AddDevice(otherChip);
		// Read without CAP_SYS_ADMIN, as the kernel shows it to other users.
		fake_device unprivilegedView{"0000:00:04.0"};
		unprivilegedView.config_size = 64;
		fTree.AddDevice(unprivilegedView);
		fake_device truncated{"0000:00:05.0"};
		// Sixteen bytes is less than the 64 any reader is shown, so a failed read below byte 64
		// means a damaged file and not a lack of rights.
		truncated.config_size = 16;
		fTree.AddDevice(truncated);
		// These two differ in the domain alone, so a request for 03:00.0 fits both.
		fTree.AddDevice(fake_device{"0000:03:00.0"});
		fTree.AddDevice(fake_device{"0001:03:00.0"});
	}

	void
	WriteBytes(const char* device, size_t offset, const std::string& bytes)
	{
		// The whole file is read, patched in memory and written back. The offset must lie within
		// the file, because replace() throws beyond the end of the string.
		std::string config = fTree.ReadFile(device, "config", 0, 4096);
		config.replace(offset, bytes.size(), bytes);
		fTree.WriteFile(device, "config", config);
	}

	FakeSysfsTree fTree;
	// As a member it lasts through SetUp and the test body, so the permission rows give the same
	// answer when the tests run as root. With CAP_SYS_ADMIN the driver would call the 64-byte file
	// short and answer B_IO_ERROR, as SysfsShortConfigTest expects.
	WithoutSysAdmin fReader;
};


struct config_read_case : table_row {
	uint8 bus, device, function, offset, size;
	status_t result;
	// Compared only when the request is expected to succeed and does.
	uint32 value;
	const char* error;
};

const char* const kConfigReadRootLine = "saa713x: 0000:00:04.0: reading the configuration past "
										"byte 63, where the power-management byte 0x44 lies, "
										"needs root (CAP_SYS_ADMIN)\n";

const char* const kDomainClashLine =
	"saa713x: 0000:03:00.0 and 0001:03:00.0 are at the same bus position in two PCI domains; a "
	"configuration request names no domain, so those to 03:00.0 are refused: choose one card "
	"with SAA713X_PCI_DEVICE=0000:03:00.0 (or =0001:03:00.0)\n";

// The limits are tried from both sides. Four bytes at 0x3E end at 0x42, past the 64 shown, and are
// denied; four at 0x3C end exactly at 0x40, so the 16-byte file gives an I/O error. Four at 0xFE
// end at 0x102, past the 256-byte space. Two at 0xFF on the restricted device give B_BAD_VALUE, so
// the range is judged before the permission. The long 0x71341131 is the bytes 31 11 34 71, vendor
// first.
const config_read_case kConfigReadCases[] = {
	{"PowerByte", 1, 0, 0, 0x44, 1, B_OK, 0x0B, ""},
	{"WordIsLittleEndian", 1, 0, 0, 0x00, 2, B_OK, 0x1131, ""},
	{"LongIsLittleEndian", 1, 0, 0, 0x00, 4, B_OK, 0x71341131, ""},
	{"AnyVendorIsRead", 0, 2, 0, 0x00, 2, B_OK, 0x8086, ""},
	{"LastByteShownToAll", 0, 4, 0, 0x3F, 1, B_OK, 0x00, ""},
	{"PowerByteHidden", 0, 4, 0, 0x44, 1, B_PERMISSION_DENIED, 0, kConfigReadRootLine},
	{"LongAcrossByte63", 0, 4, 0, 0x3E, 4, B_PERMISSION_DENIED, 0, kConfigReadRootLine},
	{"ShortBelowByte64", 0, 5, 0, 0x10, 1, B_IO_ERROR, 0, ""},
	// A short read that ends at byte 64 is still a file cut short, not a hidden part.
	{"ShortEndingAtByte64", 0, 5, 0, 0x3C, 4, B_IO_ERROR, 0, ""},
	{"PastTheConfigurationSpace", 1, 0, 0, 0xFE, 4, B_BAD_VALUE, 0, ""},
	{"PastTheSpaceInTheHiddenPart", 0, 4, 0, 0xFF, 2, B_BAD_VALUE, 0, ""},
	{"NoDeviceThere", 9, 0, 0, 0x44, 1, B_BAD_VALUE, 0, ""},
	{"PositionInTwoDomains", 3, 0, 0, 0x44, 1, B_BAD_VALUE, 0, kDomainClashLine},
	{"ThreeBytes", 1, 0, 0, 0x44, 3, B_BAD_VALUE, 0, ""},
	{"NoBytes", 1, 0, 0, 0x44, 0, B_BAD_VALUE, 0, ""},
};

// SysfsConfigTest already derives from testing::Test, so the row comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class SysfsConfigReadTest : public SysfsConfigTest,
							public testing::WithParamInterface<config_read_case> {};


TEST_P(SysfsConfigReadTest, ReadsOrFailsTheRequest)
{
	const config_read_case& row = GetParam();
	SAA713xHardwareDriver driver(fTree.Root());
	uint32 value = 0;
	CapturedStream errors(STDERR_FILENO);
	status_t result =
		ReadConfig(driver, row.bus, row.device, row.function, row.offset, row.size, &value);
	// The text is checked before the status, because a failing ASSERT_EQ leaves the test and would
	// hide what the driver said.
	EXPECT_EQ(errors.Finish(), row.error);
	ASSERT_EQ(result, row.result);
	if (result == B_OK) {
		EXPECT_EQ(value, row.value);
	}
}


INSTANTIATE_TEST_SUITE_P(Reads, SysfsConfigReadTest, testing::ValuesIn(kConfigReadCases),
						 RowName());


// To a reader the kernel shows the whole configuration, a file of 64 bytes is short, not hidden.
TEST(SysfsShortConfigTest, ToAReaderOfTheWholeSpaceAShortFileIsShort)
{
	FakeSysfsTree tree;
	fake_device shortFile{kCard};
	// The same 64 bytes as the restricted device of SysfsConfigTest, but without WithoutSysAdmin.
	// Both the read beyond the end and the one across it become I/O errors, explained by one line.
	shortFile.config_size = 64;
	tree.AddDevice(shortFile);
	SAA713xHardwareDriver driver(tree.Root());
	uint32 value;
	CapturedStream errors(STDERR_FILENO);
	EXPECT_EQ(ReadConfig(driver, 1, 0, 0, 0x44, 1, &value), B_IO_ERROR);
	EXPECT_EQ(ReadConfig(driver, 1, 0, 0, 0x3E, 4, &value), B_IO_ERROR);
	EXPECT_EQ(errors.Finish(),
			  "saa713x: 0000:01:00.0: its config file holds 64 bytes, fewer than the "
			  "configuration space, where the power-management byte 0x44 lies, and this user "
			  "reads it whole (CAP_SYS_ADMIN): the file itself is short\n");
}


TEST_F(SysfsConfigTest, ExplainsTheHiddenPowerByteOnce)
{
	SAA713xHardwareDriver driver(fTree.Root());
	uint32 value;
	CapturedStream errors(STDERR_FILENO);
	// A read past the end is no cause to explain, and leaves the hint for the hidden byte.
	EXPECT_EQ(ReadConfig(driver, 0, 4, 0, 0xFF, 4, &value), B_BAD_VALUE);
	EXPECT_EQ(ReadConfig(driver, 0, 4, 0, 0x44, 1, &value), B_PERMISSION_DENIED);
	// A different hidden offset is denied as well but adds no text: the explanation is not
	// repeated for each offset.
	EXPECT_EQ(ReadConfig(driver, 0, 4, 0, 0x47, 1, &value), B_PERMISSION_DENIED);
	EXPECT_EQ(errors.Finish(), kConfigReadRootLine);
}


// Both requests are refused while both devices are listed, with one line; the variable lists
// one alone, which is then read and written.
TEST_F(SysfsConfigTest, ExplainsAPositionInTwoDomainsOnceAndServesTheDeviceChosen)
{
	{
		// The first driver and its capture end with this block, before the bytes and the variable
		// are changed for the second driver.
		SAA713xHardwareDriver driver(fTree.Root());
		uint32 value;
		CapturedStream errors(STDERR_FILENO);
		EXPECT_EQ(ReadConfig(driver, 3, 0, 0, 0x44, 1, &value), B_BAD_VALUE);
		EXPECT_EQ(WriteConfig(driver, 3, 0, 0, 0x44, 1, 0x00), B_BAD_VALUE);
		EXPECT_EQ(ReadConfig(driver, 3, 0, 0, 0x44, 1, &value), B_BAD_VALUE);
		EXPECT_EQ(errors.Finish(), kDomainClashLine);
	}

	// The 0x03 marks the device in domain 1, while its twin holds 0 there. Reading 3 proves which
	// one was read, and finding 0 in this file afterwards proves that the write reached it.
	WriteBytes("0001:03:00.0", 0x44, "\x03");
	setenv("SAA713X_PCI_DEVICE", "0001:03:00.0", 1);
	SAA713xHardwareDriver driver(fTree.Root());
	uint32 value = 0;
	EXPECT_EQ(ReadConfig(driver, 3, 0, 0, 0x44, 1, &value), B_OK);
	EXPECT_EQ(WriteConfig(driver, 3, 0, 0, 0x44, 1, 0x00), B_OK);
	unsetenv("SAA713X_PCI_DEVICE");
	EXPECT_EQ(value, 0x03u);
	EXPECT_EQ(fTree.ReadFile("0001:03:00.0", "config", 0x44, 1), std::string(1, '\0'));
	EXPECT_EQ(fTree.ReadFile("0000:03:00.0", "config", 0x44, 1), std::string(1, '\0'));
}


// A FIFO in place of the config file would block an open for writing, and a read, for ever:
// it is refused unopened, and said once.
TEST_F(SysfsConfigTest, RefusesAConfigFileThatIsNoRegularFile)
{
	HangGuard guard;
	fTree.ReplaceWithFIFO(kCard, "config");
	SAA713xHardwareDriver driver(fTree.Root());
	uint32 value;
	CapturedStream errors(STDERR_FILENO);
	EXPECT_EQ(ReadConfig(driver, 1, 0, 0, 0x44, 1, &value), B_BAD_VALUE);
	EXPECT_EQ(WriteConfig(driver, 1, 0, 0, 0x44, 1, 0x00), B_BAD_VALUE);
	EXPECT_EQ(errors.Finish(), "saa713x: 0000:01:00.0: its config file is not a regular file, as "
							   "sysfs files are; it is not opened\n");
}


struct config_write_case : table_row {
	// The same card is named twice, by its folder here and by its bus position below. The request
	// uses the position and the check reads the folder, so the two must agree.
	const char* device;
	uint8 bus, device_number, offset, size;
	uint32 value;
	status_t result;
	std::string bytes; // the file's bytes at offset afterwards
};

// The bytes expected run one past those written, to show that the neighbour is untouched: writing
// 0x08 leaves 08 00, and the word 0x1203 leaves 03 12 00. Explicit lengths are needed because a C
// string would end at the first zero. Refused rows expect the old content, 0 or the 0x0B from
// SetUp.
const config_write_case kConfigWriteCases[] = {
	{"PowerState", kCard, 1, 0, 0x44, 1, 0x08, B_OK, std::string("\x08\0", 2)},
	{"WordIsLittleEndian", kCard, 1, 0, 0x44, 2, 0x1203, B_OK, std::string("\x03\x12\0", 3)},
	{"OtherVendorRefused", "0000:00:02.0", 0, 2, 0x44, 1, 0x03, B_NOT_ALLOWED,
	 std::string(1, '\0')},
	{"OtherChipRefused", "0000:00:03.0", 0, 3, 0x44, 1, 0x03, B_NOT_ALLOWED, std::string(1, '\0')},
	{"PositionInTwoDomains", "0000:03:00.0", 3, 0, 0x44, 1, 0x03, B_BAD_VALUE,
	 std::string(1, '\0')},
	{"ThreeBytes", kCard, 1, 0, 0x44, 3, 0x03, B_BAD_VALUE, "\x0B"},
};

class SysfsConfigWriteTest : public SysfsConfigTest,
							 public testing::WithParamInterface<config_write_case> {};


TEST_P(SysfsConfigWriteTest, WritesOnlySupportedChips)
{
	const config_write_case& row = GetParam();
	SAA713xHardwareDriver driver(fTree.Root());
	EXPECT_EQ(WriteConfig(driver, row.bus, row.device_number, 0, row.offset, row.size, row.value),
			  row.result);
	EXPECT_EQ(fTree.ReadFile(row.device, "config", row.offset, row.bytes.size()), row.bytes);
	// The clash row reads back just the device in domain 0, so its twin is checked here; a write
	// that picked either one would be caught.
	EXPECT_EQ(fTree.ReadFile("0001:03:00.0", "config", 0x44, 1), std::string(1, '\0'));
}


INSTANTIATE_TEST_SUITE_P(Writes, SysfsConfigWriteTest, testing::ValuesIn(kConfigWriteCases),
						 RowName());


// #pragma mark - Mapping


// A card with a page-aligned window, I/O ports, a large 64-bit window and a window whose
// file is too short; a second card whose window starts at a page offset; a third whose
// resource file is missing.
class SysfsMapTest : public testing::Test {
protected:
	void
	SetUp() override
	{
		fake_device card{kCard};
		// The position in this list is the number of the resourceN file, so the fifth entry is
		// resource4, which is then cut to 0x100 bytes against a register of 0x2000.
		card.bars = {
			{0xF0000000, 0x1000, kFakeMemory32},
			{0x0000E000, 0x20, kFakeIO},
			{0xE0000000, 0x100000, kFakeMemory64Prefetchable},
			{0, 0, 0},
			{0xF0010000, 0x2000, kFakeMemory32},
		};
		fTree.AddDevice(card);
		fTree.ResizeFile(kCard, "resource4", 0x100);

		fake_device offsetCard{"0000:02:00.0"};
		// The register starts 0x800 bytes into the page at 0xF0001000. A mapping has to start at
		// the page, and the caller adds the 0x800 itself, as the PageOffset row does.
		offsetCard.bars = {{0xF0001800, 0x400, kFakeMemory32}};
		fTree.AddDevice(offsetCard);
		// The file counts from the page that holds the register's start.
		fTree.ResizeFile("0000:02:00.0", "resource0", 0x1000);

		fake_device missingFile{"0000:02:01.0"};
		missingFile.bars = {{0xF0020000, 0x1000, kFakeMemory32}};
		fTree.AddDevice(missingFile);
		// The device stays listed, since its record is complete; the loss shows up when the window
		// is mapped, as B_IO_ERROR.
		fTree.RemoveFile("0000:02:01.0", "resource0");
	}

	FakeSysfsTree fTree;
};


struct map_case : table_row {
	uint32 physical;
	uint32 size;
	status_t result;
	const char* device; // granted: whose file is mapped
	const char* file;
	size_t fileOffset;  // the file's offset of the mapping's start
	// Counted from the start of the mapping. The bytes are looked up in the file at fileOffset +
	// probeOffset, for InsideLargeRegister at 0x80000 + 0x1004 = 0x81004.
	size_t probeOffset; // where the test writes through the mapping
};

// A request must start on a page and stay inside one memory register, though its size need not be
// a multiple of a page: 0x400 bytes at 0xF0000000 are granted, 0x800 at 0xF0000800 are not.
// AcrossTheLargeEnd runs to 0xE0101000, one page past the register's end at 0xE0100000, and
// BeforeARegister starts one page too low. The I/O range is refused although its address is
// aligned.
const map_case kMapCases[] = {
	{"PageAligned", 0xF0000000, 0x1000, B_OK, kCard, "resource0", 0, 0x2A8},
	{"PageOffset", 0xF0001000, 0x1000, B_OK, "0000:02:00.0", "resource0", 0, 0x800 + 0x2A8},
	{"InsideLargeRegister", 0xE0080000, 0x2000, B_OK, kCard, "resource2", 0x80000, 0x1004},
	{"WholeLargeRegister", 0xE0000000, 0x100000, B_OK, kCard, "resource2", 0, 0xFFFFC},
	{"SizeNotPageMultiple", 0xF0000000, 0x400, B_OK, kCard, "resource0", 0, 0x3FC},
	{"AcrossTheEnd", 0xF0000000, 0x2000, B_BAD_VALUE, nullptr, nullptr, 0, 0},
	{"AcrossTheLargeEnd", 0xE00FF000, 0x2000, B_BAD_VALUE, nullptr, nullptr, 0, 0},
	{"OutsideAnyRegister", 0xD0000000, 0x1000, B_BAD_VALUE, nullptr, nullptr, 0, 0},
	{"BeforeARegister", 0xEFFFF000, 0x2000, B_BAD_VALUE, nullptr, nullptr, 0, 0},
	{"IOPorts", 0x0000E000, 0x1000, B_BAD_VALUE, nullptr, nullptr, 0, 0},
	{"FileShorterThanRegister", 0xF0010000, 0x1000, B_BAD_VALUE, nullptr, nullptr, 0, 0},
	{"PastTheFileEnd", 0xF0010000, 0x2000, B_BAD_VALUE, nullptr, nullptr, 0, 0},
	{"MissingFile", 0xF0020000, 0x1000, B_IO_ERROR, nullptr, nullptr, 0, 0},
	{"NotPageAligned", 0xF0000800, 0x800, B_BAD_VALUE, nullptr, nullptr, 0, 0},
	{"NoBytes", 0xF0000000, 0, B_BAD_VALUE, nullptr, nullptr, 0, 0},
};

class SysfsMapRangeTest : public SysfsMapTest, public testing::WithParamInterface<map_case> {};


TEST_P(SysfsMapRangeTest, MapsOnlyInsideAMemoryRegister)
{
	const map_case& row = GetParam();
	SAA713xHardwareDriver driver(fTree.Root());
	void* address = nullptr;
	ASSERT_EQ(Map(driver, "SAA713x_Registers", row.physical, row.size, &address), row.result);
	if (row.result != B_OK) {
		EXPECT_EQ(address, nullptr);
		return;
	}

	ASSERT_NE(address, nullptr);
	// The volatile access makes the compiler carry out the 32-bit store. Finding it in the file
	// shows that the mapping is shared and starts at the right offset; a private mapping would
	// leave the file unchanged.
	volatile uint32* probe =
		reinterpret_cast<volatile uint32*>(static_cast<uint8*>(address) + row.probeOffset);
	*probe = 0xC0FFEE01;
	EXPECT_EQ(fTree.ReadFile(row.device, row.file, row.fileOffset + row.probeOffset, 4),
			  LittleEndian(0xC0FFEE01, 4));
	EXPECT_EQ(Unmap(driver, "SAA713x_Registers"), B_OK);
}


INSTANTIATE_TEST_SUITE_P(Ranges, SysfsMapRangeTest, testing::ValuesIn(kMapCases), RowName());


// A register file of 0 bytes, or a FIFO in its place, is not mapped, and the first refusal says
// why; a mapping of a file shorter than the register would fault at the first access.
TEST_F(SysfsMapTest, RefusesARegisterFileThatCannotHoldTheRegister)
{
	HangGuard guard;
	const struct {
		void (*spoil)(FakeSysfsTree* tree);
		const char* line;
	} cases[] = {
		{[](FakeSysfsTree* tree) { tree->ResizeFile(kCard, "resource0", 0); },
		 "saa713x: 0000:01:00.0: its resource0 file holds 0 bytes, fewer than the 0x1000 of base "
		 "register 0; it is not mapped\n"},
		{[](FakeSysfsTree* tree) { tree->ReplaceWithFIFO(kCard, "resource0"); },
		 "saa713x: 0000:01:00.0: its resource0 file is not a regular file, as sysfs files are; "
		 "it is not opened\n"},
	};
	for (const auto& row : cases) {
		// The tree is shared by the rows, so the FIFO replaces the file already emptied by the
		// first one. The driver is new in each round, so its first refusal is explained again.
		row.spoil(&fTree);
		SAA713xHardwareDriver driver(fTree.Root());
		void* address = nullptr;
		CapturedStream errors(STDERR_FILENO);
		EXPECT_EQ(Map(driver, "SAA713x_Registers", 0xF0000000, 0x1000, &address), B_BAD_VALUE);
		EXPECT_EQ(Map(driver, "SAA713x_Registers", 0xF0000000, 0x1000, &address), B_BAD_VALUE);
		EXPECT_EQ(errors.Finish(), row.line);
		EXPECT_EQ(address, nullptr);
	}
}


TEST_F(SysfsMapTest, KeepsEachMappingUnderItsName)
{
	SAA713xHardwareDriver driver(fTree.Root());
	void* first = nullptr;
	void* second = nullptr;
	void* again = nullptr;
	ASSERT_EQ(Map(driver, "first", 0xF0000000, 0x1000, &first), B_OK);
	ASSERT_EQ(Map(driver, "second", 0xE0000000, 0x1000, &second), B_OK);
	// The range is free and valid, so the name alone causes the refusal, and the existing mapping
	// is not replaced.
	EXPECT_EQ(Map(driver, "first", 0xE0001000, 0x1000, &again), B_NAME_IN_USE);
	EXPECT_EQ(again, nullptr);

	EXPECT_EQ(Unmap(driver, "second"), B_OK);
	EXPECT_EQ(Unmap(driver, "second"), B_NAME_NOT_FOUND);
	EXPECT_EQ(Unmap(driver, "never mapped"), B_NAME_NOT_FOUND);
	// A missing name is a malformed request, which is told apart from a name that is well formed
	// but unknown.
	EXPECT_EQ(Unmap(driver, nullptr), B_BAD_VALUE);

	// "first" is still mapped after the others went.
	*static_cast<volatile uint32*>(first) = 0x12345678;
	EXPECT_EQ(fTree.ReadFile(kCard, "resource0", 0, 4), LittleEndian(0x12345678, 4));

	EXPECT_EQ(Unmap(driver, "first"), B_OK);
	// Unmapping frees the name, so the range refused above is now granted under it.
	EXPECT_EQ(Map(driver, "first", 0xE0001000, 0x1000, &again), B_OK);
	EXPECT_NE(again, nullptr);
}


TEST_F(SysfsMapTest, RefusesAMappingWithoutAName)
{
	SAA713xHardwareDriver driver(fTree.Root());
	void* address = nullptr;
	// PageAligned is granted this very range, which leaves the null name as the reason for
	// refusal.
	EXPECT_EQ(Map(driver, nullptr, 0xF0000000, 0x1000, &address), B_BAD_VALUE);
	EXPECT_EQ(address, nullptr);
}


// #pragma mark - Without root


// Runs requests as the user nobody in a child process; the child's exit status tells which of
// them answered a permission failure.
TEST(SysfsUnprivilegedTest, ExplainsWhatNeedsRootOnce)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to become another user";

	FakeSysfsTree tree;
	fake_device card{kCard};
	card.bars = {{0xF0000000, 0x1000, kFakeMemory32}};
	tree.AddDevice(card);

	auto requests = [&tree] {
		// The groups go first and the user last, because a process that has given up root may no
		// longer change its groups. Exit code 2 keeps a failed switch apart from a wrong answer,
		// which is 1.
		if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
			_exit(2);
		SAA713xHardwareDriver driver(tree.Root());
		void* address = nullptr;
		int failures = 0;
		// Two requests in two rounds make 4 when every one of them is denied.
		for (int i = 0; i < 2; i++) {
			failures += WriteConfig(driver, 1, 0, 0, 0x44, 1, 3) == B_PERMISSION_DENIED;
			failures += Map(driver, "SAA713x_Registers", 0xF0000000, 0x1000, &address) ==
						B_PERMISSION_DENIED;
		}
		_exit(failures == 4 ? 0 : 1);
	};
	// EXPECT_EXIT runs the lambda in a child, so the test process keeps its own rights. The
	// pattern is anchored at both ends, so a line repeated in the second round would not match; .*
	// stands for the tree's folder.
	EXPECT_EXIT(requests(), testing::ExitedWithCode(0),
				"^saa713x: 0000:01:00.0: writing the configuration \\(the power state\\) needs "
				"root \\(CAP_DAC_OVERRIDE\\)\n"
				"saa713x: 0000:01:00.0: mapping the card's registers from "
				".*/0000:01:00.0/resource0 needs root \\(CAP_DAC_OVERRIDE\\)\n$");
}


// #pragma mark - Memory


TEST(SysfsMemoryTest, LocksAndUnlocksTheProcessMemory)
{
	SAA713xHardwareDriver driver("/nonexistent");
	void* page =
		mmap(nullptr, B_PAGE_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	ASSERT_NE(page, MAP_FAILED);
	EXPECT_EQ(MemoryRequest(driver, DRIVER_LOCK_MEMORY, page, B_PAGE_SIZE), B_OK);
	EXPECT_EQ(MemoryRequest(driver, DRIVER_UNLOCK_MEMORY, page, B_PAGE_SIZE), B_OK);
	munmap(page, B_PAGE_SIZE);
}


TEST(SysfsMemoryTest, LockOfUnmappedMemoryFails)
{
#ifdef __SANITIZE_ADDRESS__
	GTEST_SKIP() << "AddressSanitizer turns mlock into a call that always succeeds";
#endif
	SAA713xHardwareDriver driver("/nonexistent");
	// A page given back to the system: there is nothing to lock.
	void* page =
		mmap(nullptr, B_PAGE_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	ASSERT_NE(page, MAP_FAILED);
	munmap(page, B_PAGE_SIZE);
	// No other mapping may be made between munmap and this request, or the address could be in use
	// again and the lock succeed.
	EXPECT_EQ(MemoryRequest(driver, DRIVER_LOCK_MEMORY, page, B_PAGE_SIZE), B_NO_MEMORY);
}


// A page map file with one entry for the page of the probed address.
class SysfsPagemapTest : public testing::Test {
protected:
	void
	SetUp() override
	{
		// mkstemp writes the final name over the X characters, so this must be a writable array.
		// The file stays empty until WriteEntry, which is what the NoEntry row relies on.
		char path[] = "/tmp/fake-pagemap-XXXXXX";
		int fd = mkstemp(path);
		ASSERT_GE(fd, 0);
		close(fd);
		fPath = path;
	}

	void
	TearDown() override
	{
		unlink(fPath.c_str());
	}

	void
	WriteEntry(const void* address, uint64 entry)
	{
		int fd = open(fPath.c_str(), O_WRONLY);
		ASSERT_GE(fd, 0);
		// The page map holds 8 bytes for each virtual page, in address order: with 4096-byte
		// pages, address 0x7000 is page 7 and its entry lies at byte 56. Writing this far into the
		// empty file leaves a hole before the entry, which takes no space.
		off_t offset = static_cast<off_t>(reinterpret_cast<uintptr_t>(address) / B_PAGE_SIZE * 8);
		EXPECT_EQ(pwrite(fd, &entry, sizeof(entry), offset), static_cast<ssize_t>(sizeof(entry)));
		close(fd);
	}

	std::string fPath;
	uint8 fBuffer[2 * B_PAGE_SIZE];
};


struct pagemap_case : table_row {
	bool written;
	uint64 entry;
	status_t result;
	// The frame number times the page size; the test adds the offset of its address within the
	// page.
	uint32 frameBase;
	const char* error;
};

// In a Linux page map entry bit 63 says that the page is in memory, and bits 0 to 54 hold its
// frame number. Bit 55 is a flag, set in one row to show that it must not leak into the address.
const uint64 kPresent = 1ULL << 63;
const uint64 kSoftDirty = 1ULL << 55;

// Frame 0x1234 starts at 0x1234 * 0x1000 = 0x1234000. Frame 0xFFFFF is the last whose address fits
// 32 bits, and 0x100000 would need 0x100000000. A present page with frame 0 is how the kernel
// hides the number from a reader without CAP_SYS_ADMIN, hence a permission error and not an
// address.
const pagemap_case kPagemapCases[] = {
	{"PresentPage", true, kPresent | kSoftDirty | 0x1234, B_OK, 0x1234000, ""},
	{"HighestFrameBelow4G", true, kPresent | 0xFFFFF, B_OK, 0xFFFFF000, ""},
	{"FrameAbove32Bits", true, kPresent | 0x100000, B_BAD_VALUE, 0, ""},
	{"NotPresent", true, 0x1234, B_BAD_VALUE, 0, ""},
	{"FrameHidden", true, kPresent, B_PERMISSION_DENIED, 0,
	 "saa713x: physical addresses need root (CAP_SYS_ADMIN)\n"},
	{"NoEntry", false, 0, B_BAD_VALUE, 0, ""},
};

class SysfsPhysicalAddressTest : public SysfsPagemapTest,
								 public testing::WithParamInterface<pagemap_case> {};


TEST_P(SysfsPhysicalAddressTest, TranslatesThroughThePageMap)
{
	const pagemap_case& row = GetParam();
	// An offset that is no multiple of 16 would reveal an address rounded down to a page or a
	// paragraph.
	const uint8* address = fBuffer + 0x123;
	if (row.written)
		WriteEntry(address, row.entry);

	SAA713xHardwareDriver driver("/nonexistent", fPath.c_str());
	uint32 physical = 0;
	CapturedStream errors(STDERR_FILENO);
	status_t result = MemoryRequest(driver, DRIVER_GET_PHYSICAL_ADDRESS,
									const_cast<uint8*>(address), 16, &physical);
	EXPECT_EQ(errors.Finish(), row.error);
	ASSERT_EQ(result, row.result);
	// The buffer may start anywhere in a page, so the offset is taken from the real address: if
	// that ends in 0x143, frame 0x1234 gives 0x1234143. On failure the result must be 0.
	uint32 pageOffset = reinterpret_cast<uintptr_t>(address) % B_PAGE_SIZE;
	EXPECT_EQ(physical, result == B_OK ? row.frameBase + pageOffset : 0);
}


INSTANTIATE_TEST_SUITE_P(Entries, SysfsPhysicalAddressTest, testing::ValuesIn(kPagemapCases),
						 RowName());


TEST(SysfsMemoryTest, MissingPageMapFails)
{
	SAA713xHardwareDriver driver("/nonexistent", "/nonexistent/pagemap");
	uint8 byte = 0;
	// A start value of 1 shows that the failed request yields 0 and does not just leave the
	// variable alone.
	uint32 physical = 1;
	EXPECT_LT(MemoryRequest(driver, DRIVER_GET_PHYSICAL_ADDRESS, &byte, 1, &physical), 0);
	EXPECT_EQ(physical, 0u);
}

} // namespace
