// The simulated driver's requests: enumeration, configuration space, mapping refusals and
// the injectable failures, and the platform observer's sleeps and thread creations.
#include <gtest/gtest.h>

#include <cerrno>

#include "chip/SimCard.h"
#include "platform/KernelKit.h"
#include "tests/shared_helpers/SimCardFixture.h"
#include "tests/shared_helpers/TableRow.h"
#include "tests/sim/SimTestSupport.h"

namespace {

// Each test starts with the fixture's card in place and the driver already opened by the member
// below, so "driver open" is the first driver line in every test's log.
class DriverRequestTest : public SimCardTest {
protected:
	// Asks the driver for the first device and hands back its data, which other requests use to
	// name the device. Each call is a driver request of its own and adds a GET_PCI_INFO line to
	// the log. It checks with EXPECT because the ASSERT macros cannot be used in a function that
	// returns a value.
	pci_info
	Chip()
	{
		pci_info info = {};
		EXPECT_EQ(fDriver.Info(0, &info), 0);
		return info;
	}

	RawDriver fDriver;
};

} // namespace


TEST_F(DriverRequestTest, EnumerationEndsWithANonZeroStatus)
{
	pci_info info;
	EXPECT_EQ(fDriver.Info(0, &info), 0);
	EXPECT_NE(fDriver.Info(1, &info), 0);
	EXPECT_NE(fDriver.Info(-1, &info), 0);

	// An argument block one byte short has to be refused by its size alone, since its contents are
	// otherwise good: the index is 0, which has just worked.
	pci_info_args args = {};
	args.info = &info;
	EXPECT_EQ(device_control(fDriver.FD(), DRIVER_GET_PCI_INFO, &args, sizeof(args) - 1),
			  B_BAD_VALUE);
}


TEST_F(DriverRequestTest, ConfigurationSpaceHoldsIdentityInItsStandardPlaces)
{
	pci_info chip = Chip();
	// Configuration space is little-endian, so the four-byte read at 0x00 has the vendor in its
	// low half and the device in its high half: 0x7134 << 16 | 0x1131 = 0x71341131. The base
	// register is compared together with its flag bits, which pci_info keeps in a separate field.
	struct {
		uint8 offset;
		uint8 size;
		uint32 expected;
	} reads[] = {
		{0x00, 2, 0x1131},
		{0x02, 2, 0x7134},
		{0x00, 4, 0x71341131},
		{0x08, 1, chip.revision},
		{0x10, 4, chip.u.h0.base_registers[0] | chip.u.h0.base_register_flags[0]},
		{0x2C, 2, chip.u.h0.subsystem_vendor_id},
		{0x2E, 2, chip.u.h0.subsystem_id},
	};
	for (const auto& read : reads) {
		uint32 value = 0;
		EXPECT_EQ(fDriver.Config(DRIVER_GET_PCI_CONFIG, chip, read.offset, read.size, &value),
				  B_OK);
		EXPECT_EQ(value, read.expected) << "offset 0x" << std::hex << int(read.offset);
	}

	uint32 value = 0;
	// A four-byte read at 0xFE would run to 0x101, past the 256 bytes of the space, although it
	// starts inside.
	EXPECT_EQ(fDriver.Config(DRIVER_GET_PCI_CONFIG, chip, 0xFE, 4, &value), B_BAD_VALUE);
	// Same bus and function but the next device number, where no card sits. A request must match
	// the location and not just find the only card.
	pci_info elsewhere = chip;
	elsewhere.device++;
	EXPECT_EQ(fDriver.Config(DRIVER_GET_PCI_CONFIG, elsewhere, 0x00, 2, &value), B_BAD_VALUE);
}


TEST_F(DriverRequestTest, PowerBytesTakeOnlyTheirLowTwoBits)
{
	pci_info chip = Chip();
	// Both bytes start with a bit set outside the low two, so that a write that replaced the whole
	// byte would show.
	Card().SetConfigByte(0, 0x44, 0x08);
	Card().SetConfigByte(0, 0x47, 0x40);

	uint32 value = 0xFF;
	EXPECT_EQ(fDriver.Config(DRIVER_SET_PCI_CONFIG, chip, 0x44, 1, &value), B_OK);
	value = 0xFD;
	EXPECT_EQ(fDriver.Config(DRIVER_SET_PCI_CONFIG, chip, 0x47, 1, &value), B_OK);
	// A write to the identity bytes is answered with B_OK but changes nothing: the low byte stays
	// 0x31 and does not become 0x34.
	value = 0x1234;
	EXPECT_EQ(fDriver.Config(DRIVER_SET_PCI_CONFIG, chip, 0x00, 2, &value), B_OK);

	// The old upper bits stay and the low two come from the request: 0x08 | (0xFF & 3) = 0x0B, and
	// below 0x40 | (0xFD & 3) = 0x41.
	EXPECT_EQ(Card().ConfigByte(0, 0x44), 0x0B);
	EXPECT_EQ(Card().ConfigByte(0, 0x47), 0x41);
	EXPECT_EQ(Card().ConfigByte(0, 0x00), 0x31);
	EXPECT_EQ(fDriver.Config(DRIVER_GET_PCI_CONFIG, chip, 0x44, 1, &value), B_OK);
	EXPECT_EQ(value, 0x0Bu);
}


TEST_F(DriverRequestTest, ConfigurationFaultsFailTheRequests)
{
	pci_info chip = Chip();
	Card().SetFault(SIM_FAULT_CONFIG_READ);
	Card().SetFault(SIM_FAULT_CONFIG_WRITE);
	uint32 value = 3;
	EXPECT_LT(fDriver.Config(DRIVER_GET_PCI_CONFIG, chip, 0x44, 1, &value), 0);
	EXPECT_LT(fDriver.Config(DRIVER_SET_PCI_CONFIG, chip, 0x44, 1, &value), 0);
	// The failed write carried the value 3, so a byte still at 0 proves that it was stopped before
	// it reached the card.
	EXPECT_EQ(Card().ConfigByte(0, 0x44), 0x00);
}


// #pragma mark - Mapping

namespace {

struct map_case : table_row {
	uint32 offsetFromBar; // the request's start, from the page that holds the BAR
	uint32 size;
	bool granted;
};

// A window may be smaller than the page but may not leave it or be empty. PageBefore relies on
// unsigned wraparound: -0x1000 becomes 0xFFFFF000, and added to a base of 0xF7000000 it gives
// 0xF6FFF000.
const map_case kMapCases[] = {
	{"WholeBarPage", 0, 0x1000, true},
	{"FirstBytes", 0, 0x400, true},
	{"PastTheBarPage", 0, 0x2000, false},
	{"NextPage", 0x1000, 0x1000, false},
	{"PageBefore", static_cast<uint32>(-0x1000), 0x1000, false},
	{"Empty", 0, 0, false},
};

class MapTest : public testing::TestWithParam<map_case> {};

} // namespace


TEST_P(MapTest, GrantsOnlyInsideTheBase)
{
	// The session comes before the driver so that the card is there when the driver opens the
	// device, and so that it outlives the driver, as locals are destroyed in reverse order.
	SimCardSession session;
	RawDriver driver;
	pci_info info;
	ASSERT_EQ(driver.Info(0, &info), 0);

	status_t result;
	volatile uint8* window = driver.Map(info.u.h0.base_registers[0] + GetParam().offsetFromBar,
										GetParam().size, &result);
	// The pointer and the status are checked separately because they must agree: a refusal gives
	// both a null window and an error.
	EXPECT_EQ(window != nullptr, GetParam().granted);
	EXPECT_EQ(result == B_OK, GetParam().granted);
	if (window != nullptr) {
		EXPECT_EQ(driver.Unmap(), B_OK);
	}
}


INSTANTIATE_TEST_SUITE_P(Driver, MapTest, testing::ValuesIn(kMapCases), RowName());


TEST(Driver, MappingKeepsTheBarsPageOffset)
{
	SimCardSession session;
	// This base register lies in the middle of a page. Only whole pages are mapped, so the request
	// below starts at 0xE2000000, and the registers begin 0x800 bytes into the window.
	session.UseDescription("pci 1131:7134 bar0 0xE2000800 0x400\n");
	RawDriver driver;

	volatile uint8* start = driver.Map(0xE2000000, 0x1000);
	ASSERT_NE(start, nullptr);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(start) % 4096, 0u);
	// The register at 0x2A8 is therefore found at start + 0xAA8. That is inside the 0x400 bytes
	// from 0x800 on, which is why no bad access may be logged.
	write_reg32(reinterpret_cast<volatile uint32*>(start + 0x800 + 0x2A8), 0xFF00);
	EXPECT_EQ(session.Card().Peek(0x2A8, 32), 0xFF00u);
	EXPECT_EQ(driver.Unmap(), B_OK);
	EXPECT_TRUE(session.Card().Log().BadAccesses().empty());
}


TEST_F(DriverRequestTest, UnmapDetachesTheModel)
{
	volatile uint8* window = fDriver.MapWindow();
	ASSERT_NE(window, nullptr);
	write_reg8(window + 0x1D0, 1);
	// A wrong name must leave the mapping alone: the unmapping by the right name still succeeds
	// after it, and only the one after that finds nothing.
	EXPECT_EQ(fDriver.Unmap("SAA713x_Other"), B_NAME_NOT_FOUND);
	EXPECT_EQ(fDriver.Unmap(), B_OK);
	EXPECT_EQ(fDriver.Unmap(), B_NAME_NOT_FOUND);
	EXPECT_EQ(Card().WritesTo(0x1D0), std::vector<uint32>{1});
	EXPECT_EQ(Card().Log().RegisterAccesses().size(), 1u);
}


TEST_F(DriverRequestTest, MapAndUnmapFaults)
{
	Card().SetFault(SIM_FAULT_MAP);
	EXPECT_EQ(fDriver.MapWindow(), nullptr);
	// Faults stay set until they are cleared, so the map fault has to go before a window can exist
	// for the unmap fault to act on.
	Card().SetFault(SIM_FAULT_MAP, false);
	ASSERT_NE(fDriver.MapWindow(), nullptr);
	Card().SetFault(SIM_FAULT_UNMAP);
	EXPECT_LT(fDriver.Unmap(), 0);
}


TEST_F(DriverRequestTest, OpenFaultGivesItsErrno)
{
	Card().SetOpenFault(EACCES);
	// Cleared first, so that EACCES can only come from the open below. The fixture's own driver
	// opened before the fault was set and is not affected.
	errno = 0;
	EXPECT_EQ(device_open(SAA713X_DEVICE_PATH, 2), -1);
	EXPECT_EQ(errno, EACCES);
}


TEST_F(DriverRequestTest, PhysicalAddressOfTheWindow)
{
	volatile uint8* window = fDriver.MapWindow();
	ASSERT_NE(window, nullptr);
	memory_args args = {};
	// An address inside the window and not at its start, so that the answer has to carry the
	// offset: the base plus 0x180.
	args.virtual_address = const_cast<uint8*>(window + 0x180);
	args.size = 1;
	EXPECT_EQ(device_control(fDriver.FD(), DRIVER_GET_PHYSICAL_ADDRESS, &args, sizeof(args)), B_OK);
	EXPECT_EQ(args.physical_address, Chip().u.h0.base_registers[0] + 0x180);

	// A variable on the stack belongs to no mapped window, so it has no physical address here. The
	// lock request accepts the same address nonetheless.
	int elsewhere = 0;
	args.virtual_address = &elsewhere;
	EXPECT_LT(device_control(fDriver.FD(), DRIVER_GET_PHYSICAL_ADDRESS, &args, sizeof(args)), 0);
	EXPECT_EQ(device_control(fDriver.FD(), DRIVER_LOCK_MEMORY, &args, sizeof(args)), B_OK);
	EXPECT_EQ(device_control(fDriver.FD(), 12345, &args, sizeof(args)), B_BAD_VALUE);
}


TEST_F(DriverRequestTest, EveryRequestIsLogged)
{
	pci_info chip = Chip();
	uint32 value = 0;
	// The results are not checked here, because the trace lines below contain them.
	fDriver.Config(DRIVER_GET_PCI_CONFIG, chip, 0x44, 1, &value);
	value = 3;
	fDriver.Config(DRIVER_SET_PCI_CONFIG, chip, 0x44, 1, &value);
	fDriver.MapWindow();
	fDriver.Unmap();
	device_close(fDriver.FD());

	// The card's own "config" line comes before the driver line of the request that caused it. The
	// second GET_PCI_INFO comes from MapWindow(), which looks up the base address itself.
	std::vector<std::string> expected = {
		"driver open 2 -> 0",
		"driver GET_PCI_INFO 0 -> 1131:7134 at 01:05.0",
		"config read 0x44/1 -> 0x00",
		"driver GET_PCI_CONFIG 01:05.0 0x44/1 -> 0x00",
		"config write 0x44/1 0x03",
		"driver SET_PCI_CONFIG 01:05.0 0x44/1 0x03 -> B_OK",
		"driver GET_PCI_INFO 0 -> 1131:7134 at 01:05.0",
		"driver MAP_MEMORY SAA713x_Registers 0xF7000000/0x1000 -> B_OK",
		"driver UNMAP_MEMORY SAA713x_Registers -> B_OK",
		"driver close",
	};
	EXPECT_EQ(Card().Log().TraceLines(), expected);
	std::vector<sim_driver_call> calls = Card().Log().DriverCalls();
	ASSERT_EQ(calls.size(), 8u); // the lines but the card's two configuration accesses
	// Calls are counted without the "config" lines: 0 open, 1 info, 2 get, 3 set, 4 info, 5 map, 6
	// unmap, 7 close.
	EXPECT_EQ(calls[3].request, static_cast<uint32>(DRIVER_SET_PCI_CONFIG));
	EXPECT_EQ(calls[3].offset, 0x44u);
	EXPECT_EQ(calls[3].value, 3u);
	EXPECT_EQ(calls[7].request, kSimDriverClose);
}


// #pragma mark - Platform observer


TEST_F(DriverRequestTest, SleepsAreCountedAndAnsweredInVirtualTime)
{
	// The sleeps only move the card's clock, which starts at 0: 50000 + 5 = 50005. system_time()
	// reads that same clock, so code that measures its waits sees them pass.
	snooze(50000);
	snooze(5);
	EXPECT_EQ(Card().Log().Snoozes(), (std::vector<bigtime_t>{50000, 5}));
	EXPECT_EQ(Card().VirtualTime(), 50005);
	EXPECT_EQ(system_time(), 50005);
	EXPECT_EQ(Card().Log().TraceLines().back(), "snooze 5");
}


namespace {

// A valid entry function, so that the injected fault is the only reason left for the creation to
// fail.
status_t
DoNothing(void*)
{
	return B_OK;
}

} // namespace


TEST_F(DriverRequestTest, ThreadFaultFailsThreadCreation)
{
	Card().SetFault(SIM_FAULT_THREAD);
	EXPECT_EQ(spawn_thread(DoNothing, "waiting", B_LOW_PRIORITY, nullptr), B_NO_MORE_THREADS);
}
