// Tests of the driver client that hold for both builds: the requests and blocks the simulated
// driver receives and the results the client takes from them. Compiled into the tests of
// each build.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "driver/PCIDriver.h"
#include "kernel/DriverInterface.h"
#include "platform/RegisterAccess.h"
#include "registers/SAA713x_Registers.h"
#include "tests/shared_helpers/SimCardFixture.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

// The area is mapped and unmapped by this name, so both calls have to pass the same string.
const char* const kAreaName = "SAA713x_Registers";

// A client of the build under test that writes as little as the build allows.
std::unique_ptr<PCIDriver>
MakeQuietDriver()
{
	// The client comes back closed: a test calls OpenDriver itself, which lets it check requests
	// before and after opening.
	return std::unique_ptr<PCIDriver>(new PCIDriver);
}


// Filters the card's log by request code and keeps the logged order, so a test can count one kind
// of request whatever else the client sent.
std::vector<sim_driver_call>
CallsOf(const SAA713xSimCard& card, uint32 request)
{
	std::vector<sim_driver_call> result;
	for (const sim_driver_call& call : card.Log().DriverCalls()) {
		if (call.request == request)
			result.push_back(call);
	}
	return result;
}


// The base register's address, and the page-aligned address and size the driver must be sent for
// it.
struct map_case : table_row {
	uint32 bar0;
	uint32 sentPhysical;
	uint32 sentSize;
};

// The start is rounded down and the end up to 4096-byte pages. A window of 0x400 bytes at
// 0xF0000E00 ends at 0xF0001200, past the page end at 0xF0001000, so two pages (8192 bytes) are
// sent from 0xF0000000. At 0xF0000800 it ends at 0xF0000C00 and one page is enough.
const map_case kMapCases[] = {
	{"PageAligned", 0xF0000000, 0xF0000000, 4096},
	{"OffsetHalfAPage", 0xF0000800, 0xF0000000, 4096},
	{"CrossesAPageBoundary", 0xF0000E00, 0xF0000000, 8192},
};

class DriverMapMemoryTest : public testing::TestWithParam<map_case> {};


TEST_P(DriverMapMemoryTest, MapsWholePagesAndReturnsTheFirstRequestedByte)
{
	const map_case& row = GetParam();
	SimCardSession session;
	char description[64];
	snprintf(description, sizeof(description), "pci 1131:7134 bar0 0x%X 0x400\n",
			 static_cast<unsigned>(row.bar0));
	session.UseDescription(description);

	// Declared after the session, so the client is destroyed first, while the simulated card still
	// exists.
	std::unique_ptr<PCIDriver> driver = MakeQuietDriver();
	ASSERT_TRUE(driver->OpenDriver());
	void* window = driver->MapMemory(kAreaName, row.bar0, kRegisterWindowSize);
	ASSERT_NE(nullptr, window);

	std::vector<sim_driver_call> maps = CallsOf(session.Card(), DRIVER_MAP_MEMORY);
	ASSERT_EQ(1u, maps.size());
	EXPECT_EQ(row.sentPhysical, maps[0].physical);
	EXPECT_EQ(row.sentSize, maps[0].size);
	EXPECT_EQ(kAreaName, maps[0].name);

	// The address returned is that of the base register's first byte: the driver translates
	// it back, and a register written through it lands at its offset.
	EXPECT_EQ(row.bar0, driver->GetPhysicalAddress(window, sizeof(uint32)));
	write_reg8(static_cast<volatile uint8*>(window) + REG_SPECIAL_MODE, kSpecialModeRunning);
	EXPECT_EQ(kSpecialModeRunning, session.Card().Peek(REG_SPECIAL_MODE, 8));
	driver->UnmapMemory(kAreaName);
}


INSTANTIATE_TEST_SUITE_P(Pages, DriverMapMemoryTest, testing::ValuesIn(kMapCases), RowName());


TEST(DriverClientTest, GetPCIInfoCopiesTheRecordAndEndsPastTheLastDevice)
{
	SimCardSession session;
	session.UseDescription("pci 1131:7134 subsystem 1131:2001 revision 1 bar0 0xF0001000 0x800\n");
	std::unique_ptr<PCIDriver> driver = MakeQuietDriver();
	ASSERT_TRUE(driver->OpenDriver());

	PCIInfo info = {};
	ASSERT_TRUE(driver->GetPCIInfo(0, &info));
	// The description gives no bus, device, function or flags, so the expected values for these
	// are taken from the simulated card.
	sim_pci_device device = session.Card().PCIDevice(0);
	EXPECT_EQ(0x1131, info.vendor_id);
	EXPECT_EQ(0x7134, info.device_id);
	EXPECT_EQ(0x1131, info.subsystem_vendor_id);
	EXPECT_EQ(0x2001, info.subsystem_id);
	EXPECT_EQ(device.bus, info.bus);
	EXPECT_EQ(device.device, info.device);
	EXPECT_EQ(device.function, info.function);
	EXPECT_EQ(1, info.revision);
	EXPECT_EQ(0xF0001000u, info.base_registers[0]);
	EXPECT_EQ(0x800u, info.base_register_sizes[0]);
	EXPECT_EQ(device.bar0_flags, info.base_register_flags[0]);

	// Only index 0 exists. Index 1 is the end that a search over the devices runs into, and a
	// negative index must fail as well.
	EXPECT_FALSE(driver->GetPCIInfo(1, &info));
	EXPECT_FALSE(driver->GetPCIInfo(-1, &info));
}


TEST(DriverClientTest, ConfigurationRequestsReachTheAddressedDeviceOnlyWhileOpen)
{
	SimCardSession session;
	session.UseDescription("pci 1131:7134 power 0x0B\npci 1131:7130\n");
	sim_pci_device first = session.Card().PCIDevice(0);
	sim_pci_device second = session.Card().PCIDevice(1);
	std::unique_ptr<PCIDriver> driver = MakeQuietDriver();

	// The first device's power byte is 0x0B, so an answer of 0 shows that the closed client did
	// not read it.
	EXPECT_EQ(0u, driver->GetPCIConfig(first.bus, first.device, first.function, PCI_PM_CONTROL, 1));
	EXPECT_LT(
		driver->SetPCIConfig(second.bus, second.device, second.function, PCI_PM_CONTROL, 1, 3), 0);
	EXPECT_TRUE(session.Card().Log().DriverCalls().empty());

	ASSERT_TRUE(driver->OpenDriver());
	EXPECT_EQ(0x0Bu,
			  driver->GetPCIConfig(first.bus, first.device, first.function, PCI_PM_CONTROL, 1));
	// Written to the second device only: its byte becomes 0x03 while the first keeps 0x0B, which
	// shows that bus, device and function select the target.
	EXPECT_EQ(B_OK, driver->SetPCIConfig(second.bus, second.device, second.function, PCI_PM_CONTROL,
										 1, 3));
	EXPECT_EQ(0x03, session.Card().ConfigByte(1, PCI_PM_CONTROL));
	EXPECT_EQ(0x0B, session.Card().ConfigByte(0, PCI_PM_CONTROL));
}


// GetPCIConfig answers 0 for a failed read as for a read of 0; ReadPCIConfig tells them apart.
TEST(DriverClientTest, FailedConfigurationReadGivesZeroAndItsStatus)
{
	SimCardSession session;
	session.UseDescription("pci 1131:7134 power 0x0B\n");
	sim_pci_device device = session.Card().PCIDevice(0);
	std::unique_ptr<PCIDriver> driver = MakeQuietDriver();
	ASSERT_TRUE(driver->OpenDriver());
	// 0x5A is neither the card's byte nor 0, so a successful read visibly replaces it and a failed
	// one visibly leaves it alone.
	uint32 value = 0x5A;
	EXPECT_EQ(B_OK, driver->ReadPCIConfig(device.bus, device.device, device.function,
										  PCI_PM_CONTROL, 1, &value));
	EXPECT_EQ(0x0Bu, value);

	// Set only after the good read above, so the same request on the same open client now fails.
	session.Card().SetFault(SIM_FAULT_CONFIG_READ);
	value = 0x5A;
	EXPECT_EQ(0u,
			  driver->GetPCIConfig(device.bus, device.device, device.function, PCI_PM_CONTROL, 1));
	EXPECT_LT(driver->ReadPCIConfig(device.bus, device.device, device.function, PCI_PM_CONTROL, 1,
									&value),
			  0);
	EXPECT_EQ(0x5Au, value);
}


TEST(DriverClientTest, MemoryRequestsSendAddressAndSizeAndGiveTheDriversAnswer)
{
	SimCardSession session;
	std::unique_ptr<PCIDriver> driver = MakeQuietDriver();
	uint32 bar0 = session.Card().PCIDevice(0).bar0;
	// A local variable outside the mapped window, for which the lookup must give 0 even once the
	// driver is open.
	uint32 outside = 0;

	// Closed: every request fails in the control call.
	EXPECT_LT(driver->LockMemory(&outside, sizeof(outside)), 0);
	EXPECT_EQ(0u, driver->GetPhysicalAddress(&outside, sizeof(outside)));

	ASSERT_TRUE(driver->OpenDriver());
	void* window = driver->MapMemory(kAreaName, bar0, kRegisterWindowSize);
	ASSERT_NE(nullptr, window);
	EXPECT_EQ(B_OK, driver->LockMemory(window, 0x300));
	EXPECT_EQ(B_OK, driver->UnlockMemory(window, 0x200));
	// A lock of zero bytes is refused, but by an answer to a request that was sent, so it still
	// appears in the log.
	EXPECT_LT(driver->LockMemory(window, 0), 0);
	EXPECT_EQ(0u, driver->GetPhysicalAddress(&outside, sizeof(outside)));

	std::vector<sim_driver_call> locks = CallsOf(session.Card(), DRIVER_LOCK_MEMORY);
	std::vector<sim_driver_call> unlocks = CallsOf(session.Card(), DRIVER_UNLOCK_MEMORY);
	// Three locks were tried. The one on the closed client is not logged, which leaves the 0x300
	// lock first and the zero-size lock second.
	ASSERT_EQ(2u, locks.size());
	EXPECT_EQ(0x300u, locks[0].size);
	ASSERT_EQ(1u, unlocks.size());
	EXPECT_EQ(0x200u, unlocks[0].size);
	driver->UnmapMemory(kAreaName);
}


TEST(DriverClientTest, AllocMemoryMakesANamedAreaThatFreeMemoryRemoves)
{
	// Neither a card session nor OpenDriver is needed here: the client allocates and frees areas
	// without an open device.
	std::unique_ptr<PCIDriver> driver = MakeQuietDriver();
	uint8* buffer = static_cast<uint8*>(driver->AllocMemory("saa713x test buffer", 5000));
	ASSERT_NE(nullptr, buffer);
	buffer[0] = 1;
	// 5000 bytes take two 4096-byte pages, 8192 bytes in all, so index 8191 is the last one that
	// may be written.
	buffer[8191] = 2; // the size is rounded up to whole pages

	EXPECT_EQ(B_OK, driver->FreeMemory("saa713x test buffer"));
	// The first call removed the name, so freeing it again finds no area and returns an error.
	EXPECT_LT(driver->FreeMemory("saa713x test buffer"), 0);
	EXPECT_EQ(nullptr, driver->AllocMemory("saa713x negative", -1));
}

} // namespace
