// Tests of the card core that hold for both builds: the chip search, the control registers
// at bring-up and tear-down, the power state and the three ways bring-up stops. What differs
// between the builds (the driver client's messages, the identity texts) is gathered at the
// top; CardInitialised.h asks the build's initialised query. Compiled into the tests of each
// build.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "card/SAA713x_Card.h"
#include "kernel/DriverInterface.h"
#include "registers/SAA713x_Registers.h"
#include "tests/both_builds/CardInitialised.h"
#include "tests/shared_helpers/CapturedOutput.h"
#include "tests/shared_helpers/SimCardFixture.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

// #pragma mark - What the builds do differently

#ifndef SAA713X_ADDON_BUILD
const char* const kIdentity = "Found a 0x7134 device.\n"
							  "RevisionID:  0x0001\n"
							  "SubVendorID: 0x1131\n"
							  "SubDeviceID: 0x2001\n";
#else
const char* const kIdentity = "Found a 0x7134 device:\n"
							  "\tRevisionID:  0x0001.\n"
							  "\tSubVendorID: 0x1131\n"
							  "\tSubDeviceID: 0x2001.\n";
#endif

// #pragma mark - Helpers

struct register_write {
	uint32 offset;
	int width;
	uint32 value;

	bool
	operator==(const register_write& other) const
	{
		return offset == other.offset && width == other.width && value == other.value;
	}
};


std::ostream&
operator<<(std::ostream& stream, const register_write& write)
{
	return stream << "0x" << std::hex << write.offset << "/" << std::dec << write.width << " = 0x"
				  << std::hex << write.value;
}


// The writes to the card's own control registers, in order.
std::vector<register_write>
ControlWrites(const SAA713xSimCard& card)
{
	std::vector<register_write> result;
	for (const sim_register_access& access : card.Log().RegisterAccesses()) {
		bool control = access.offset == REG_CTRL_2C4 || access.offset == REG_CTRL_2C8 ||
					   access.offset == REG_ENABLE_CTRL || access.offset == REG_SPECIAL_MODE;
		if (access.write && control)
			result.push_back(register_write{access.offset, access.width, access.value});
	}
	return result;
}


std::vector<uint32>
RequestsOf(const SAA713xSimCard& card)
{
	std::vector<uint32> result;
	for (const sim_driver_call& call : card.Log().DriverCalls())
		result.push_back(call.request);
	return result;
}


// The steps of a power-state change, in order: "enable VALUE" for a write of REG_ENABLE_CTRL,
// "get 0x44" and "set 0x44 VALUE" for configuration requests, "sleep US" for a sleep.
std::vector<std::string>
PowerSteps(const SAA713xSimCard& card)
{
	std::vector<sim_driver_call> calls = card.Log().DriverCalls();
	std::vector<sim_register_access> accesses = card.Log().RegisterAccesses();
	std::vector<bigtime_t> sleeps = card.Log().Snoozes();
	std::vector<std::string> steps;
	char step[32];
	for (const sim_event& event : card.Log().Events()) {
		if (event.kind == SIM_EVENT_SNOOZE) {
			snprintf(step, sizeof(step), "sleep %lld", static_cast<long long>(sleeps[event.index]));
			steps.push_back(step);
		}
		if (event.kind == SIM_EVENT_MMIO && accesses[event.index].write &&
			accesses[event.index].offset == REG_ENABLE_CTRL) {
			snprintf(step, sizeof(step), "enable 0x%X",
					 static_cast<unsigned>(accesses[event.index].value));
			steps.push_back(step);
		}
		if (event.kind != SIM_EVENT_DRIVER)
			continue;
		const sim_driver_call& call = calls[event.index];
		if (call.request == DRIVER_GET_PCI_CONFIG)
			snprintf(step, sizeof(step), "get 0x%02X", static_cast<unsigned>(call.offset));
		else if (call.request == DRIVER_SET_PCI_CONFIG)
			snprintf(step, sizeof(step), "set 0x%02X 0x%02X", static_cast<unsigned>(call.offset),
					 static_cast<unsigned>(call.value));
		else
			continue;
		steps.push_back(step);
	}
	return steps;
}

// #pragma mark - Bring-up and tear-down


TEST(CardCoreTest, FirstSupportedPhilipsChipWins)
{
	SimCardSession session;
	session.UseDescription("pci 1131:7000\n"
						   "pci 10de:7134\n"
						   "pci 1131:7134 revision 2\n"
						   "pci 1131:7130\n");
	std::unique_ptr<SAA713xCard> card(new SAA713xCard);

	ASSERT_TRUE(IsInitialised(*card));
	EXPECT_TRUE(card->DevicePresent());
	EXPECT_EQ(0x7134, card->GetDeviceID());

	std::vector<int32> asked;
	uint32 mapped = 0;
	for (const sim_driver_call& call : session.Card().Log().DriverCalls()) {
		if (call.request == DRIVER_GET_PCI_INFO)
			asked.push_back(call.index);
		if (call.request == DRIVER_MAP_MEMORY)
			mapped = call.physical;
	}
	EXPECT_EQ(std::vector<int32>({0, 1, 2}), asked);
	EXPECT_EQ(session.Card().PCIDevice(2).bar0, mapped);
	for (const sim_register_access& access : session.Card().Log().RegisterAccesses())
		EXPECT_EQ(2, access.device);
}


struct window_case : table_row {
	const char* description;
};

const window_case kWindowCases[] = {
	{"PageAligned", "pci 1131:7134 bar0 0xF0000000 0x400\n"},
	{"PageOffset", "pci 1131:7134 bar0 0xF0000800 0x400\n"},
};

class CardWindowTest : public testing::TestWithParam<window_case> {};


TEST_P(CardWindowTest, ControlRegistersAreSetAtBringUpAndClearedAtTearDown)
{
	SimCardSession session;
	session.UseDescription(GetParam().description);
	const std::vector<register_write> bringUp = {
		{REG_CTRL_2C4, 32, 0},
		{REG_CTRL_2C8, 32, 0},
		{REG_ENABLE_CTRL, 32, 0xFF00},
		{REG_SPECIAL_MODE, 8, 1},
	};

	SAA713xCard* card = new SAA713xCard;
	ASSERT_TRUE(IsInitialised(*card));
	EXPECT_EQ(bringUp, ControlWrites(session.Card()));
	EXPECT_EQ(0xFF00u, session.Card().Peek(REG_ENABLE_CTRL, 32));
	EXPECT_EQ(1u, session.Card().Peek(REG_SPECIAL_MODE, 8));
	EXPECT_NE(0u, session.Card().Peek(REG_I2C_CLOCK, 8) & kI2CClockSelectBit);

	session.Card().Log().Clear();
	delete card;

	const std::vector<register_write> tearDown = {
		{REG_SPECIAL_MODE, 8, 0},
		{REG_ENABLE_CTRL, 32, 0},
	};
	EXPECT_EQ(tearDown, ControlWrites(session.Card()));
	std::vector<sim_driver_call> calls = session.Card().Log().DriverCalls();
	ASSERT_EQ(2u, calls.size());
	EXPECT_EQ(static_cast<uint32>(DRIVER_UNMAP_MEMORY), calls[0].request);
	EXPECT_EQ("SAA713x_Registers", calls[0].name);
	EXPECT_EQ(B_OK, calls[0].result);
	EXPECT_EQ(kSimDriverClose, calls[1].request);
}


INSTANTIATE_TEST_SUITE_P(Windows, CardWindowTest, testing::ValuesIn(kWindowCases), RowName());


// A card left in D3 decodes no access: its tear-down writes no register, and still unmaps the
// window and closes the device.
TEST(CardCoreTest, TearDownInD3WritesNoRegister)
{
	SimCardSession session;
	session.UseDescription("pci 1131:7134\n");
	std::unique_ptr<SAA713xCard> card;
	CaptureOutput([&] {
		card.reset(new SAA713xCard);
		card->SetACPIState(kPMStateD3);
	});
	ASSERT_TRUE(IsInitialised(*card));
	session.Card().Log().Clear();

	CaptureOutput([&] { card.reset(); });

	EXPECT_TRUE(session.Card().Log().RegisterAccesses().empty());
	EXPECT_EQ(std::vector<uint32>({DRIVER_UNMAP_MEMORY, kSimDriverClose}),
			  RequestsOf(session.Card()));
}


// Bring-up that stops early leaves no window and no register touched, and the destructor
// still closes a device it opened.
struct failure_case : table_row {
	const char* description;
	bool devicePresent;
	uint16 deviceID;
	bool opened;
	std::string toolErr;
	std::string addOnErr;
};

const char* const kCannotLeaveD3 =
	"The card is in power state D3 and cannot be brought to D0: "
	"its PM State (PCI configuration byte 0x44) cannot be written.\n";

const failure_case kFailureCases[] = {
	{"NoDriver", "pci 1131:7134\nfault open ENOENT\n", false, 0, false, "",
	 "PCIDriver: Failed to open the device. Reason: No such file or directory.\n"},
	{"NoSupportedChip", "pci 10de:7134\npci 1131:7000\n", false, 0, true, "",
	 ">>> PCIDriver Opened.\n<<< PCIDriver closed.\n"},
	// A card in D3 that cannot be brought to D0 would lose every register write.
	{"D3CannotBeLeft", "pci 1131:7134 power 0x03\nfault config-write\n", true, 0x7134, true,
	 kCannotLeaveD3,
	 std::string(">>> PCIDriver Opened.\n") + kCannotLeaveD3 + "<<< PCIDriver closed.\n"},
	{"MapFails", "pci 1131:7134\nfault map\n", true, 0x7134, true,
	 ">>> PCIDriver Failed to map memory: SAA713x_Registers.\n",
	 ">>> PCIDriver Opened.\n>>> PCIDriver Failed to map memory: SAA713x_Registers.\n"
	 "<<< PCIDriver closed.\n"},
};

class CardFailureTest : public testing::TestWithParam<failure_case> {};


TEST_P(CardFailureTest, StopsWithoutWindowAndReleasesTheDriver)
{
	const failure_case& row = GetParam();
	SimCardSession session;
	session.UseDescription(row.description);

	captured_output output = CaptureOutput([&] {
		std::unique_ptr<SAA713xCard> card(new SAA713xCard);
		EXPECT_FALSE(IsInitialised(*card));
		EXPECT_EQ(row.devicePresent, card->DevicePresent());
		EXPECT_EQ(row.deviceID, card->GetDeviceID());
	});

#ifndef SAA713X_ADDON_BUILD
	EXPECT_EQ(row.toolErr, output.err);
#else
	EXPECT_EQ(row.addOnErr, output.err);
#endif
	EXPECT_EQ("", output.out);
	EXPECT_TRUE(session.Card().Log().RegisterAccesses().empty());
	std::vector<uint32> requests = RequestsOf(session.Card());
	ASSERT_FALSE(requests.empty());
	EXPECT_EQ(row.opened, requests.back() == kSimDriverClose);
	for (uint32 request : requests)
		EXPECT_NE(static_cast<uint32>(DRIVER_UNMAP_MEMORY), request);
}


INSTANTIATE_TEST_SUITE_P(BringUp, CardFailureTest, testing::ValuesIn(kFailureCases), RowName());


// A function found in D3 is moved to D0 and given its recovery time (10 ms from D3hot) before
// the byte is read back and the first register access made, which it would not answer sooner.
TEST(CardCoreTest, BringUpWaitsOutTheWakeBeforeTheFirstRegisterAccess)
{
	SimCardSession session;
	session.UseDescription("pci 1131:7134 power 0x03\n");
	std::unique_ptr<SAA713xCard> card;
	CaptureOutput([&] { card.reset(new SAA713xCard); });
	ASSERT_TRUE(IsInitialised(*card));

	std::vector<std::string> before; // the driver's events before the first register access
	for (const sim_event& event : session.Card().Log().Events()) {
		if (event.kind == SIM_EVENT_MMIO)
			break;
		if (event.kind != SIM_EVENT_CONFIG)
			before.push_back(event.text);
	}
	ASSERT_GE(before.size(), 4u);
	EXPECT_EQ(before[before.size() - 4], "driver SET_PCI_CONFIG 01:05.0 0x44/1 0x00 -> B_OK");
	EXPECT_EQ(before[before.size() - 3], "snooze 10000");
	EXPECT_EQ(before[before.size() - 2], "driver GET_PCI_CONFIG 01:05.0 0x44/1 -> 0x00");
	EXPECT_EQ(before.back().rfind("driver MAP_MEMORY ", 0), 0u) << before.back();
	CaptureOutput([&] { card.reset(); });
}


// A power byte that cannot be read at bring-up says nothing of the state. The tool build takes
// the function as it is (its window mapped, the control registers written); the add-on build
// stops before the window, touches no register and closes the device, so that its InitCheck
// reports the card unusable.
TEST(CardCoreTest, BringUpWithAnUnreadablePowerByte)
{
	SimCardSession session;
	session.UseDescription("pci 1131:7134 power 0x03\nfault config-read\n");
	std::unique_ptr<SAA713xCard> card;
	CaptureOutput([&] { card.reset(new SAA713xCard); });
	std::vector<uint32> requests = RequestsOf(session.Card());
	bool mapped = false;
	for (uint32 request : requests)
		mapped = mapped || request == DRIVER_MAP_MEMORY;

#ifndef SAA713X_ADDON_BUILD
	EXPECT_TRUE(IsInitialised(*card));
	EXPECT_TRUE(mapped);
	EXPECT_EQ(4u, ControlWrites(session.Card()).size());
#else
	EXPECT_FALSE(IsInitialised(*card));
	EXPECT_FALSE(mapped);
	EXPECT_TRUE(session.Card().Log().RegisterAccesses().empty());
	CaptureOutput([&] { card.reset(); });
	EXPECT_EQ(kSimDriverClose, RequestsOf(session.Card()).back());
#endif
	CaptureOutput([&] { card.reset(); });
}

// #pragma mark - Power state


const int kNoPriorState = -1;

struct acpi_case : table_row {
	const char* description;
	bool failReads; // from the start
	int prior;      // a state set before, or kNoPriorState
	uint8 state;
	bool result;
	std::vector<std::string> steps; // PowerSteps
	const char* err;
};

const acpi_case kACPICases[] = {
	{"ToD3FromD0",
	 "pci 1131:7134 power 0x00 pmdata 0x20\n",
	 false,
	 kNoPriorState,
	 3,
	 true,
	 {"get 0x44", "enable 0x0", "set 0x44 0x03", "get 0x44", "get 0x47"},
	 "PM State = 0x0\nPM State is now = 0x3\nAnd PM Data is now = 0x20\n"},
	// Bring-up woke the function found in D3; the first switch reports the byte it was found
	// with.
	{"ToD0ReportsTheByteFoundAndKeepsBit3",
	 "pci 1131:7134 power 0x0B\n",
	 false,
	 kNoPriorState,
	 0,
	 true,
	 {"enable 0x1", "set 0x44 0x08", "get 0x44", "get 0x47"},
	 "PM State = 0xb\nPM State is now = 0x8\nAnd PM Data is now = 0x0\n"},
	// A function in D3 would lose the write: REG_ENABLE_CTRL follows the move to D0.
	{"ToD0FromD3EnablesAfterTheMove",
	 "pci 1131:7134 power 0x00\n",
	 false,
	 3,
	 0,
	 true,
	 {"get 0x44", "set 0x44 0x00", "sleep 10000", "get 0x44", "enable 0x1", "get 0x47"},
	 "PM State = 0x3\nPM State is now = 0x0\nAnd PM Data is now = 0x0\n"},
	// A write the driver refuses is no switch: one line says so, the byte read back shows
	// the card unchanged, and the call fails.
	{"RefusedWriteFails",
	 "pci 1131:7134 power 0x00 pmdata 0x20\nfault config-write\n",
	 false,
	 kNoPriorState,
	 3,
	 false,
	 {"get 0x44", "enable 0x0", "set 0x44 0x03", "get 0x44", "get 0x47"},
	 "PM State = 0x0\nFailed to write the PM State (PCI configuration byte 0x44).\n"
	 "PM State is now = 0x0\nAnd PM Data is now = 0x20\n"},
	// A byte that cannot be read is not a state: nothing is printed as one or written.
	{"FailedReadChangesNothing",
	 "pci 1131:7134 power 0x03 pmdata 0x20\n",
	 true,
	 kNoPriorState,
	 0,
	 false,
	 {"get 0x44"},
	 "Failed to read the PM State (PCI configuration byte 0x44).\n"},
};

class CardACPITest : public testing::TestWithParam<acpi_case> {};


TEST_P(CardACPITest, SetACPIStateWritesTheStateBitsAndThreeLines)
{
	const acpi_case& row = GetParam();
#ifdef SAA713X_ADDON_BUILD
	if (row.failReads)
		GTEST_SKIP() << "the add-on build brings up no card whose power byte cannot be read "
						"(BringUpWithAnUnreadablePowerByte)";
#endif
	SimCardSession session;
	session.UseDescription(row.description);
	session.Card().SetFault(SIM_FAULT_CONFIG_READ, row.failReads);
	std::unique_ptr<SAA713xCard> card;
	CaptureOutput([&] {
		card.reset(new SAA713xCard);
		if (row.prior != kNoPriorState)
			card->SetACPIState(static_cast<uint8>(row.prior));
	});
	ASSERT_TRUE(IsInitialised(*card));
	session.Card().Log().Clear();

	bool result = !row.result;
	captured_output output = CaptureOutput([&] { result = card->SetACPIState(row.state); });

	EXPECT_EQ(row.result, result);
	EXPECT_EQ(row.err, output.err);
	EXPECT_EQ("", output.out);
	EXPECT_EQ(row.steps, PowerSteps(session.Card()));
	CaptureOutput([&] { card.reset(); });
}


INSTANTIATE_TEST_SUITE_P(States, CardACPITest, testing::ValuesIn(kACPICases), RowName());


// A card whose window could not be mapped has no register to write: the power byte alone
// changes.
TEST(CardCoreTest, SetACPIStateWithoutWindowChangesOnlyThePowerByte)
{
	SimCardSession session;
	session.UseDescription("pci 1131:7134 pmdata 0x20\nfault map\n");
	std::unique_ptr<SAA713xCard> card;
	CaptureOutput([&] { card.reset(new SAA713xCard); });
	ASSERT_FALSE(IsInitialised(*card));
	session.Card().Log().Clear();

	bool result = false;
	captured_output output = CaptureOutput([&] { result = card->SetACPIState(kPMStateD3); });

	EXPECT_TRUE(result);
	EXPECT_EQ("PM State = 0x0\nPM State is now = 0x3\nAnd PM Data is now = 0x20\n", output.err);
	std::vector<std::string> steps = {"get 0x44", "set 0x44 0x03", "get 0x44", "get 0x47"};
	EXPECT_EQ(steps, PowerSteps(session.Card()));
	EXPECT_TRUE(session.Card().Log().RegisterAccesses().empty());
	CaptureOutput([&] { card.reset(); });
}


struct power_byte_case : table_row {
	const char* description;
	uint8 expected;
};

const power_byte_case kPowerByteCases[] = {
	{"D0WithBit3", "pci 1131:7134 power 0x08\n", 8},
	{"D3", "pci 1131:7134 power 0x03\n", 3},
	{"NoDriver", "pci 1131:7134 power 0x03\nfault open ENOENT\n", 0},
};

class CardPowerByteTest : public testing::TestWithParam<power_byte_case> {};


TEST_P(CardPowerByteTest, GetACPIStateReturnsTheWholeByte)
{
	SimCardSession session;
	session.UseDescription(GetParam().description);
	uint8 state = 0xFF;
	CaptureOutput([&] {
		SAA713xCard card;
		state = card.GetACPIState();
	});
	EXPECT_EQ(GetParam().expected, state);
}


INSTANTIATE_TEST_SUITE_P(Bytes, CardPowerByteTest, testing::ValuesIn(kPowerByteCases), RowName());

// #pragma mark - Dump


TEST(CardCoreTest, DumpInitInfoStartsWithTheIdentityInFourHexDigits)
{
	SimCardSession session;
	session.UseDescription("pci 1131:7134 subsystem 1131:2001 revision 1\n");
	std::unique_ptr<SAA713xCard> card;
	CaptureOutput([&] { card.reset(new SAA713xCard); });
	ASSERT_TRUE(IsInitialised(*card));

	captured_output output = CaptureOutput([&] { card->DumpInitInfo(); });

	EXPECT_EQ(kIdentity, output.out.substr(0, std::string(kIdentity).size()));
	CaptureOutput([&] { card.reset(); });
}

// #pragma mark - A card that stops answering


struct lost_case : table_row {
	uint8 powerByte;  // written to the card's configuration byte 0x44 under the running card
	bool unreadable;  // the power byte can no longer be read
	const char* line; // what the card says, once
};

const lost_case kLostCases[] = {
	{{"PutIntoD3"},
	 0x03,
	 false,
	 "The card does not answer: it is in power state D3 (PM State = 0x3).\n"},
	{{"PowerStateUnreadable"},
	 0x03,
	 true,
	 "The card does not answer (its registers read all ones), and its power state cannot be "
	 "read (PCI configuration byte 0x44).\n"},
};

class CardLostTest : public testing::TestWithParam<lost_case> {};


// A card put into D3 under a running card object reads all ones, which the bus master's status
// never holds: the operation that finds it stops, the card says why in one line and makes no
// register access from then on, its tear-down included; the tuner gets no command.
TEST_P(CardLostTest, SaysWhyOnceAndAccessesNoRegisterAfter)
{
	const lost_case& row = GetParam();
	SimCardSession session;
	session.UseDescription("pci 1131:7134\ni2c 0xC2 tuner\n");
	std::unique_ptr<SAA713xCard> card;
	CaptureOutput([&] { card.reset(new SAA713xCard); });
	ASSERT_TRUE(IsInitialised(*card));
	ASSERT_TRUE(
		session.Card().BusWriteConfig(session.Card().Chip(), PCI_PM_CONTROL, 1, row.powerByte));
	session.Card().SetFault(SIM_FAULT_CONFIG_READ, row.unreadable);
	size_t commands = session.Card().TunerCommands().size();
	session.Card().Log().Clear();

	captured_output output = CaptureOutput([&] {
		card->TuneFM(94.1f);
		card->TuneTV(163.25f);
		card->TurnOFF();
	});
	EXPECT_FALSE(card->Answers());
	EXPECT_FALSE(card->InD0());
	CaptureOutput([&] { card.reset(); });

	EXPECT_EQ("", output.out);
	std::string err = output.err;
	ASSERT_NE(std::string::npos, err.find(row.line)) << err;
	EXPECT_EQ(std::string::npos, err.find(row.line, err.find(row.line) + 1)) << err;
	std::vector<sim_register_access> accesses = session.Card().Log().RegisterAccesses();
	size_t allOnes = 0;
	while (allOnes < accesses.size() &&
		   !(accesses[allOnes].offset == REG_I2C_ATTR_STATUS && accesses[allOnes].value == 0xFF))
		allOnes++;
	EXPECT_EQ(allOnes + 1, accesses.size());
	EXPECT_EQ(commands, session.Card().TunerCommands().size());
}


INSTANTIATE_TEST_SUITE_P(Lost, CardLostTest, testing::ValuesIn(kLostCases), RowName());

} // namespace
