// The request contract, run against both kernel stand-ins: the simulated card and the sysfs
// stand-in on a fake tree describe the same machine, every row is sent to both through the
// device layer, and each must give the row's answer. The sysfs stand-in answers twice: once
// through the tree's files, and once with the cards bound to vfio-pci, through VFIO.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>

#include "kernel/DriverInterface.h"
#include "kernel/hardware/SAA713x_HardwareDriver.h"
#include "platform/Device.h"
#include "platform/KernelKit.h"
#include "tests/shared_helpers/FakeSysfsTree.h"
#include "tests/shared_helpers/FakeVFIO.h"
#include "tests/shared_helpers/SimCardFixture.h"

namespace {

// The machine: the card at 01:05.0 with a base register smaller than a page, another
// vendor's device at 01:06.0, and a card at 01:07.0 whose base register 0 is an I/O one.
const uint32 kCardBar = 0xF0000000;
// The valid mapping request asks for a whole page although the register is only 0x400 bytes long.
// The rows therefore pin down that a mapping is judged by the page the register occupies, not by
// its exact length.
const uint32 kCardBarSize = 0x400;
const uint32 kOtherBar = 0xF0010000;
const uint32 kIOBar = 0xE000;

// The order and the values must match the devices that SysfsStandIn adds, because one set of
// expected answers serves both. Three devices give indexes 0 to 2, so index 2 is the last card and
// index 3 is past the end.
const char* const kSimMachine = "pci 1131:7134 at 01:05.0 bar0 0xF0000000 0x400\n"
								"pci 8086:1234 at 01:06.0 bar0 0xF0010000 0x1000\n"
								"pci 1131:7134 at 01:07.0 bar0 0xE000 0x100 bar0-flags 0x01\n";

const char* const kSysfsPath = "/dev/test/sysfs-card";
const char* const kArea = "SAA713x_Registers";
// The two long names are 36 characters each and differ only in the last one. Cut to 31 bytes they
// are equal, which the rows on shared names depend on.
const char* const kLongArea = "SAA713x_Registers_With_A_Long_Name_A";
const char* const kLongAreaTwin = "SAA713x_Registers_With_A_Long_Name_B";

// A stand-in that answers the machine's device at Path() while it lives.
class StandIn {
public:
	virtual ~StandIn() {}
	virtual const char* Path() const = 0;
};


class SimStandIn : public StandIn {
public:
	SimStandIn() { fSession.UseDescription(kSimMachine); }

	const char*
	Path() const override
	{
		return SAA713X_DEVICE_PATH;
	}

private:
	SimCardSession fSession;
};


// Builds the same three devices as kSimMachine in a fake tree and publishes a hardware driver over
// it. The flag changes only whether the two cards are bound to VFIO; the devices and the path stay
// the same.
class SysfsStandIn : public StandIn {
public:
	explicit SysfsStandIn(bool throughVFIO) : fVFIO(fTree)
	{
		// Vendor and device are not set here, unlike for the second device. The rows that expect
		// 0x1131 and 0x71341131 rely on the defaults of fake_device being the card's.
		fake_device card("0000:01:05.0");
		card.bars = {{kCardBar, kCardBarSize, kFakeMemory32}};
		fTree.AddDevice(card);
		fake_device other("0000:01:06.0");
		other.vendor = 0x8086;
		other.device = 0x1234;
		other.bars = {{kOtherBar, 0x1000, kFakeMemory32}};
		fTree.AddDevice(other);
		fake_device ioCard("0000:01:07.0");
		ioCard.bars = {{kIOBar, 0x100, kFakeIO}};
		fTree.AddDevice(ioCard);
		// An empty page map inside the tree: no page has a physical address.
		fTree.WriteFile(card.name, "pagemap", "");
		// Only the two cards are bound. The other vendor's device stays unbound in both variants,
		// so its rows also cover a machine where bound and unbound devices are mixed. The binding
		// is in place before the driver is constructed.
		if (throughVFIO) {
			fVFIO.Bind(card, "5");
			fVFIO.Bind(ioCard, "7");
		}

		fDriver.reset(new SAA713xHardwareDriver(
			fTree.Root(), fTree.PathOf(card.name, "pagemap").c_str(), fVFIO, kFakeVFIOFolder));
		// The driver has to be published before Open() asks for Path(), which is why it happens in
		// the constructor.
		fDriver->Publish(kSysfsPath);
	}

	const char*
	Path() const override
	{
		return kSysfsPath;
	}

private:
	// The order of these members matters: fVFIO is constructed from fTree, and the driver is given
	// both. Members are destroyed in reverse, so the driver goes first and the tree last.
	FakeSysfsTree fTree;
	FakeVFIO fVFIO;
	std::unique_ptr<SAA713xHardwareDriver> fDriver;
};


enum stand_in_kind { SIMULATED_CARD, SYSFS_TREE, SYSFS_VFIO };

std::unique_ptr<StandIn>
MakeStandIn(stand_in_kind kind)
{
	if (kind == SIMULATED_CARD)
		return std::unique_ptr<StandIn>(new SimStandIn);
	// The comparison supplies the constructor's flag: SYSFS_VFIO gives true and SYSFS_TREE gives
	// false.
	return std::unique_ptr<StandIn>(new SysfsStandIn(kind == SYSFS_VFIO));
}


// Page alignment makes a request of B_PAGE_SIZE bytes at this address cover exactly one page of
// the caller's memory.
alignas(B_PAGE_SIZE) uint8 sCallerPage[B_PAGE_SIZE];

// One request's block, room past it for a longer length, and the record GET_PCI_INFO fills.
struct request {
	// The args share one storage, so a single pointer serves every request. The byte array keeps
	// the 8 extra bytes of the longer rows inside the object.
	union {
		pci_info_args info;
		pci_config_args config;
		memory_args memory;
		uint8 bytes[64];
	} block;
	pci_info record;
};


// The request as the driver client sends it: valid, on the card.
void
FillValid(uint32 op, request* r)
{
	memset(r, 0, sizeof(*r));
	switch (op) {
	case DRIVER_GET_PCI_INFO:
		// The block points into its own request, so a copied request would still have its record
		// filled in the original. Pass requests by pointer or reference.
		r->block.info.info = &r->record;
		break;
	case DRIVER_GET_PCI_CONFIG:
	case DRIVER_SET_PCI_CONFIG:
		// These are the card's coordinates, 01:05.0. The value stays 0 from the clearing above, so
		// the valid write stores a zero byte at offset 0x44.
		r->block.config.bus = 1;
		r->block.config.device = 5;
		r->block.config.offset = 0x44;
		r->block.config.size = 1;
		break;
	case DRIVER_MAP_MEMORY:
		r->block.memory.physical_address = kCardBar;
		r->block.memory.size = B_PAGE_SIZE;
		r->block.memory.address_spec = B_ANY_KERNEL_ADDRESS;
		r->block.memory.protection = B_READ_AREA | B_WRITE_AREA;
		r->block.memory.name = kArea;
		// A non-null marker that was never mapped. It separates a request refused before its block
		// was touched, where the marker survives and AnswerOf gives 1, from one refused after the
		// address was cleared, which gives 0. MapBlockShort expects the first, MapUnaligned the
		// second.
		r->block.memory.virtual_address = reinterpret_cast<void*>(1);
		break;
	case DRIVER_UNMAP_MEMORY:
		r->block.memory.name = kArea;
		break;
	// Covers the lock, unlock and physical address requests, and also the unknown request, which
	// thus carries a well-formed memory block and can be refused only for its code.
	default:
		r->block.memory.virtual_address = sCallerPage;
		r->block.memory.size = B_PAGE_SIZE;
		break;
	}
}


// What the caller reads back: GET_PCI_INFO the vendor of the record filled (0: no device),
// GET_PCI_CONFIG the value, MAP_MEMORY whether an address was answered.
uint32
AnswerOf(uint32 op, const request& r)
{
	switch (op) {
	case DRIVER_GET_PCI_INFO:
		// A device that was not found shows in the block's status while the call itself still
		// returns B_OK, so both are looked at. InfoPastTheLastDevice expects B_OK together with 0.
		return r.block.info.status == 0 ? r.record.vendor_id : 0;
	case DRIVER_GET_PCI_CONFIG:
		return r.block.config.value;
	case DRIVER_MAP_MEMORY:
		return r.block.memory.virtual_address != nullptr ? 1 : 0;
	// The remaining requests have no answer that is compared here, so their rows carry kNone
	// whether they succeed or fail.
	default:
		return 0;
	}
}


// One request and its expected outcome. The valid request is built first and then altered by
// change, so a row states only its difference and a refusal can be traced to that one field.
struct contract_row {
	const char* label;
	uint32 op;
	void (*change)(request* r); // what differs from the valid request, or null
	int lengthChange;           // bytes added to the block's length
	// The name decides what the earlier mapping does: the same name, or one equal in its first 31
	// bytes, makes a new mapping fail with B_NAME_IN_USE, while another name on the same page does
	// not.
	const char* mappedFirst;    // a mapping of the card's page made before, under this name
	status_t result;
	uint32 answer; // see AnswerOf
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// contract_row. Failures then show the label instead of the raw bytes of the row.
void
PrintTo(const contract_row& row, std::ostream* os)
{
	*os << row.label;
}

const uint32 kNone = 0;
const uint32 kMapped = 1;

// Labels become part of the test names, so each must be unique and made of letters, digits or
// underscores.
const contract_row kRows[] = {
	// Every request: the block.
	{"UnknownRequest", DRIVER_GET_PHYSICAL_ADDRESS + 1, nullptr, 0, nullptr, B_BAD_VALUE, kNone},
	{"InfoBlockShort", DRIVER_GET_PCI_INFO, nullptr, -1, nullptr, B_BAD_VALUE, kNone},
	{"InfoBlockLonger", DRIVER_GET_PCI_INFO, nullptr, 8, nullptr, B_OK, 0x1131},
	{"ConfigBlockShort", DRIVER_GET_PCI_CONFIG, nullptr, -1, nullptr, B_BAD_VALUE, kNone},
	{"ConfigBlockLonger", DRIVER_SET_PCI_CONFIG, nullptr, 8, nullptr, B_OK, kNone},
	{"MapBlockShort", DRIVER_MAP_MEMORY, nullptr, -1, nullptr, B_BAD_VALUE, kMapped},
	{"MapBlockLonger", DRIVER_MAP_MEMORY, nullptr, 8, nullptr, B_OK, kMapped},
	{"UnmapBlockShort", DRIVER_UNMAP_MEMORY, nullptr, -1, kArea, B_BAD_VALUE, kNone},
	{"LockBlockShort", DRIVER_LOCK_MEMORY, nullptr, -1, nullptr, B_BAD_VALUE, kNone},
	{"PhysicalBlockShort", DRIVER_GET_PHYSICAL_ADDRESS, nullptr, -1, nullptr, B_BAD_VALUE, kNone},

	// DRIVER_GET_PCI_INFO
	{"InfoOfTheCard", DRIVER_GET_PCI_INFO, nullptr, 0, nullptr, B_OK, 0x1131},
	{"InfoOfTheLastDevice", DRIVER_GET_PCI_INFO, [](request* r) { r->block.info.index = 2; }, 0,
	 nullptr, B_OK, 0x1131},
	{"InfoPastTheLastDevice", DRIVER_GET_PCI_INFO, [](request* r) { r->block.info.index = 3; }, 0,
	 nullptr, B_OK, kNone},
	{"InfoAtANegativeIndex", DRIVER_GET_PCI_INFO, [](request* r) { r->block.info.index = -1; }, 0,
	 nullptr, B_OK, kNone},
	{"InfoWithoutARecord", DRIVER_GET_PCI_INFO, [](request* r) { r->block.info.info = nullptr; }, 0,
	 nullptr, B_BAD_VALUE, kNone},

	// DRIVER_GET_PCI_CONFIG, DRIVER_SET_PCI_CONFIG
	{"ConfigReadsLittleEndian", DRIVER_GET_PCI_CONFIG,
	 [](request* r) {
		 // The configuration space starts with the vendor and then the device, low byte first: 31
		 // 11 34 71 read as four bytes gives 0x71341131.
		 r->block.config.offset = 0;
		 r->block.config.size = 4;
	 },
	 0, nullptr, B_OK, 0x71341131},
	{"ConfigReadOfAnyVendor", DRIVER_GET_PCI_CONFIG,
	 [](request* r) {
		 // Reading is open to devices of any vendor. Writing to this same device is refused with
		 // B_NOT_ALLOWED in ConfigWriteToAnotherVendor.
		 r->block.config.device = 6;
		 r->block.config.offset = 0;
		 r->block.config.size = 2;
	 },
	 0, nullptr, B_OK, 0x8086},
	{"ConfigReadPastTheSpace", DRIVER_GET_PCI_CONFIG,
	 [](request* r) {
		 // 0xFE + 4 = 0x102, two bytes past the 256-byte space, although the offset alone is
		 // inside it.
		 r->block.config.offset = 0xFE;
		 r->block.config.size = 4;
	 },
	 0, nullptr, B_BAD_VALUE, kNone},
	// The last bytes of the space are inside it: offset plus size may reach 256.
	{"ConfigReadOfTheLastWord", DRIVER_GET_PCI_CONFIG,
	 [](request* r) {
		 // 0xFC + 4 = 0x100, exactly the end of the space, so this is the highest offset at which
		 // four bytes fit.
		 r->block.config.offset = 0xFC;
		 r->block.config.size = 4;
	 },
	 0, nullptr, B_OK, 0},
	{"ConfigReadOfTheLastByte", DRIVER_GET_PCI_CONFIG,
	 [](request* r) { r->block.config.offset = 0xFF; }, 0, nullptr, B_OK, 0},
	{"ConfigReadOfThreeBytes", DRIVER_GET_PCI_CONFIG, [](request* r) { r->block.config.size = 3; },
	 0, nullptr, B_BAD_VALUE, kNone},
	{"ConfigReadWhereNoDeviceIs", DRIVER_GET_PCI_CONFIG,
	 [](request* r) { r->block.config.device = 9; }, 0, nullptr, B_BAD_VALUE, kNone},
	{"ConfigWriteOfThePowerState", DRIVER_SET_PCI_CONFIG, nullptr, 0, nullptr, B_OK, kNone},
	{"ConfigWriteToAnotherVendor", DRIVER_SET_PCI_CONFIG,
	 [](request* r) { r->block.config.device = 6; }, 0, nullptr, B_NOT_ALLOWED, kNone},
	{"ConfigWritePastTheSpace", DRIVER_SET_PCI_CONFIG,
	 [](request* r) {
		 // 0xFF + 2 = 0x101, one byte too far. The same offset with the default size of 1 is
		 // accepted in ConfigWriteOfTheLastByte.
		 r->block.config.offset = 0xFF;
		 r->block.config.size = 2;
	 },
	 0, nullptr, B_BAD_VALUE, kNone},
	{"ConfigWriteOfTheLastByte", DRIVER_SET_PCI_CONFIG,
	 [](request* r) { r->block.config.offset = 0xFF; }, 0, nullptr, B_OK, kNone},
	{"ConfigWriteWhereNoDeviceIs", DRIVER_SET_PCI_CONFIG,
	 [](request* r) { r->block.config.bus = 9; }, 0, nullptr, B_BAD_VALUE, kNone},

	// DRIVER_MAP_MEMORY
	{"MapTheCardsPage", DRIVER_MAP_MEMORY, nullptr, 0, nullptr, B_OK, kMapped},
	{"MapRoundsTheSizeUp", DRIVER_MAP_MEMORY, [](request* r) { r->block.memory.size = 0x400; }, 0,
	 nullptr, B_OK, kMapped},
	{"MapUnaligned", DRIVER_MAP_MEMORY,
	 [](request* r) { r->block.memory.physical_address += 0x10; }, 0, nullptr, B_BAD_VALUE, kNone},
	{"MapPastTheRegistersPage", DRIVER_MAP_MEMORY,
	 [](request* r) { r->block.memory.size = 2 * B_PAGE_SIZE; }, 0, nullptr, B_BAD_VALUE, kNone},
	{"MapThePageBefore", DRIVER_MAP_MEMORY,
	 [](request* r) { r->block.memory.physical_address -= B_PAGE_SIZE; }, 0, nullptr, B_BAD_VALUE,
	 kNone},
	{"MapNothing", DRIVER_MAP_MEMORY, [](request* r) { r->block.memory.size = 0; }, 0, nullptr,
	 B_BAD_VALUE, kNone},
	{"MapWithoutAName", DRIVER_MAP_MEMORY, [](request* r) { r->block.memory.name = nullptr; }, 0,
	 nullptr, B_BAD_VALUE, kNone},
	{"MapWithoutAccess", DRIVER_MAP_MEMORY, [](request* r) { r->block.memory.protection = 0; }, 0,
	 nullptr, B_BAD_VALUE, kNone},
	{"MapAnIORegister", DRIVER_MAP_MEMORY,
	 [](request* r) { r->block.memory.physical_address = kIOBar; }, 0, nullptr, B_BAD_VALUE, kNone},
	{"MapAnotherDevicesRegister", DRIVER_MAP_MEMORY,
	 [](request* r) { r->block.memory.physical_address = kOtherBar; }, 0, nullptr, B_OK, kMapped},
	{"MapANameInUse", DRIVER_MAP_MEMORY, nullptr, 0, kArea, B_NAME_IN_USE, kNone},
	{"MapANameSharingTheFirst31Bytes", DRIVER_MAP_MEMORY,
	 [](request* r) { r->block.memory.name = kLongAreaTwin; }, 0, kLongArea, B_NAME_IN_USE, kNone},
	{"MapOneRangeUnderTwoNames", DRIVER_MAP_MEMORY, nullptr, 0, "SAA713x_Other", B_OK, kMapped},

	// DRIVER_UNMAP_MEMORY
	{"UnmapAMapping", DRIVER_UNMAP_MEMORY, nullptr, 0, kArea, B_OK, kNone},
	{"UnmapOnTheFirst31Bytes", DRIVER_UNMAP_MEMORY,
	 [](request* r) { r->block.memory.name = kLongAreaTwin; }, 0, kLongArea, B_OK, kNone},
	{"UnmapAnUnknownName", DRIVER_UNMAP_MEMORY, nullptr, 0, "SAA713x_Other", B_NAME_NOT_FOUND,
	 kNone},
	{"UnmapWithoutAName", DRIVER_UNMAP_MEMORY, [](request* r) { r->block.memory.name = nullptr; },
	 0, kArea, B_BAD_VALUE, kNone},

	// DRIVER_LOCK_MEMORY, DRIVER_UNLOCK_MEMORY, DRIVER_GET_PHYSICAL_ADDRESS
	{"LockACallersPage", DRIVER_LOCK_MEMORY, nullptr, 0, nullptr, B_OK, kNone},
	{"LockNothing", DRIVER_LOCK_MEMORY, [](request* r) { r->block.memory.size = 0; }, 0, nullptr,
	 B_BAD_VALUE, kNone},
	{"LockNoAddress", DRIVER_LOCK_MEMORY,
	 [](request* r) { r->block.memory.virtual_address = nullptr; }, 0, nullptr, B_BAD_VALUE, kNone},
	{"UnlockACallersPage", DRIVER_UNLOCK_MEMORY, nullptr, 0, nullptr, B_OK, kNone},
	{"UnlockNoAddress", DRIVER_UNLOCK_MEMORY,
	 [](request* r) { r->block.memory.virtual_address = nullptr; }, 0, nullptr, B_BAD_VALUE, kNone},
	{"PhysicalAddressOfNoAddress", DRIVER_GET_PHYSICAL_ADDRESS,
	 [](request* r) { r->block.memory.virtual_address = nullptr; }, 0, nullptr, B_BAD_VALUE, kNone},
};


// An open descriptor on a stand-in, with the requests the rows need besides their own.
class ContractTest : public testing::Test {
protected:
	void
	Open(stand_in_kind kind)
	{
		fStandIn = MakeStandIn(kind);
		fFD = device_open(fStandIn->Path(), 2);
		ASSERT_GE(fFD, 0);
	}

	void
	TearDown() override
	{
		if (fFD >= 0)
			device_close(fFD);
	}

	// Maps the card's page under the given name and returns only the status. The address is
	// dropped, because mappings are released by name.
	status_t
	Map(const char* name)
	{
		request r;
		FillValid(DRIVER_MAP_MEMORY, &r);
		r.block.memory.name = name;
		return device_control(fFD, DRIVER_MAP_MEMORY, &r.block, sizeof(memory_args));
	}

	status_t
	Unmap(const char* name)
	{
		request r;
		FillValid(DRIVER_UNMAP_MEMORY, &r);
		r.block.memory.name = name;
		return device_control(fFD, DRIVER_UNMAP_MEMORY, &r.block, sizeof(memory_args));
	}

	std::unique_ptr<StandIn> fStandIn;
	int fFD = -1;
};


// The exact length of each request's block. An unknown code falls to memory_args, matching the
// block that FillValid prepares for it.
size_t
BlockLength(uint32 op)
{
	switch (op) {
	case DRIVER_GET_PCI_INFO:
		return sizeof(pci_info_args);
	case DRIVER_GET_PCI_CONFIG:
	case DRIVER_SET_PCI_CONFIG:
		return sizeof(pci_config_args);
	default:
		return sizeof(memory_args);
	}
}


class ContractRowTest
	: public ContractTest,
	  public testing::WithParamInterface<std::tuple<stand_in_kind, contract_row>> {};

class ContractStandInTest : public ContractTest,
							public testing::WithParamInterface<stand_in_kind> {};


std::string
KindName(stand_in_kind kind)
{
	switch (kind) {
	case SIMULATED_CARD:
		return "SimulatedCard";
	case SYSFS_TREE:
		return "SysfsTree";
	default:
		return "SysfsThroughVFIO";
	}
}

} // namespace


TEST_P(ContractRowTest, AnswersAsTheContractSays)
{
	stand_in_kind kind = std::get<0>(GetParam());
	const contract_row& row = std::get<1>(GetParam());
	Open(kind);
	// The earlier mapping has to succeed, or a later B_NAME_IN_USE or B_NAME_NOT_FOUND would say
	// nothing about the row's own request.
	if (row.mappedFirst != nullptr) {
		ASSERT_EQ(Map(row.mappedFirst), B_OK);
	}

	request r;
	FillValid(row.op, &r);
	if (row.change != nullptr)
		row.change(&r);
	// A change of -1 is converted to the unsigned size type and wraps, and the sum wraps back to
	// one byte less than the block.
	size_t length = BlockLength(row.op) + row.lengthChange;
	EXPECT_EQ(device_control(fFD, row.op, &r.block, length), row.result);
	// A short block must come back as it was sent: its rows answer what FillValid left.
	EXPECT_EQ(AnswerOf(row.op, r), row.answer);
}


INSTANTIATE_TEST_SUITE_P(Requests, ContractRowTest,
						 testing::Combine(testing::Values(SIMULATED_CARD, SYSFS_TREE, SYSFS_VFIO),
										  testing::ValuesIn(kRows)),
						 [](const testing::TestParamInfo<ContractRowTest::ParamType>& info) {
							 return KindName(std::get<0>(info.param)) + "_" +
									std::get<1>(info.param).label;
						 });


// Two names on one page are separate mappings: releasing one leaves the other in place, and each
// can be released only once.
TEST_P(ContractStandInTest, UnmappingOneOfTwoNamesKeepsTheOther)
{
	Open(GetParam());
	ASSERT_EQ(Map(kArea), B_OK);
	ASSERT_EQ(Map("SAA713x_Other"), B_OK);
	// The second name on the same page must not have replaced or hidden the first.
	EXPECT_EQ(Map(kArea), B_NAME_IN_USE);

	EXPECT_EQ(Unmap(kArea), B_OK);
	EXPECT_EQ(Unmap(kArea), B_NAME_NOT_FOUND);
	EXPECT_EQ(Unmap("SAA713x_Other"), B_OK);
	EXPECT_EQ(Unmap("SAA713x_Other"), B_NAME_NOT_FOUND);
	EXPECT_EQ(Map(kArea), B_OK) << "the name is free again";
}


TEST_P(ContractStandInTest, ANullBufferIsRefused)
{
	Open(GetParam());
	// The loop needs the request codes to be consecutive, with DRIVER_GET_PHYSICAL_ADDRESS the
	// last. The length passed is the correct one, so the null buffer is the only reason to refuse.
	for (uint32 op = DRIVER_GET_PCI_INFO; op <= DRIVER_GET_PHYSICAL_ADDRESS; op++)
		EXPECT_EQ(device_control(fFD, op, nullptr, BlockLength(op)), B_BAD_VALUE) << op;
}


TEST_P(ContractStandInTest, AClosedDescriptorIsRefused)
{
	Open(GetParam());
	ASSERT_EQ(device_close(fFD), 0);
	// Each request is otherwise valid, so B_FILE_ERROR can come only from the descriptor, whose
	// old number is still used here.
	for (uint32 op = DRIVER_GET_PCI_INFO; op <= DRIVER_GET_PHYSICAL_ADDRESS; op++) {
		request r;
		FillValid(op, &r);
		EXPECT_EQ(device_control(fFD, op, &r.block, BlockLength(op)), B_FILE_ERROR) << op;
	}
	// The test has closed the descriptor itself; without this TearDown would close the same number
	// a second time.
	fFD = -1;
}


INSTANTIATE_TEST_SUITE_P(StandIns, ContractStandInTest,
						 testing::Values(SIMULATED_CARD, SYSFS_TREE, SYSFS_VFIO),
						 [](const testing::TestParamInfo<stand_in_kind>& info) {
							 return KindName(info.param);
						 });
