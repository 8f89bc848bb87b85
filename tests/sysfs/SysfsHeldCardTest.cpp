// One program at a time drives a card through sysfs: two stand-ins on one fake tree stand for
// two programs, the lock of the card's resource0 file holds the card, and the refused program is
// told who holds it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "kernel/hardware/SAA713x_HardwareDriver.h"
#include "platform/Device.h"
#include "tests/shared_helpers/CapturedOutput.h"
#include "tests/shared_helpers/FakeSysfsTree.h"
#include "tests/shared_helpers/TableRow.h"
#include "tests/sysfs/SysfsRequests.h"

namespace {

const char* const kCard = "0000:01:00.0";
const uint32 kWindow = 0xF0000000;
const uint32 kRegisterBlock = 0x400;
const char* const kPublishedPath = "/dev/test/held-card";


fake_device
Card()
{
	fake_device card(kCard);
	card.bars = {{kWindow, kRegisterBlock, kFakeMemory32}};
	return card;
}


std::string
HeldLine(const FakeSysfsTree& tree, const std::string& holder)
{
	return std::string("saa713x: ") + kCard + ": another program" + holder +
		   " holds the card through sysfs (" + tree.PathOf(kCard, "resource0") +
		   " is locked); end it first\n";
}


// The three requests that reach a card, each answered B_OK or refused.
struct reach_result {
	status_t read;
	status_t write;
	status_t map;
	void* address;
};


reach_result
Reach(SAA713xHardwareDriver& driver)
{
	reach_result result;
	uint32 value;
	result.read = ReadConfig(driver, 1, 0, 0, 0x44, 1, &value);
	result.write = WriteConfig(driver, 1, 0, 0, 0x44, 1, 0);
	result.map = Map(driver, "window", kWindow, B_PAGE_SIZE, &result.address);
	if (result.map == B_OK)
		Unmap(driver, "window");
	return result;
}


// A lock on a file, as another program takes it.
class ForeignLock {
public:
	explicit ForeignLock(const std::string& path) : fFD(open(path.c_str(), O_RDONLY | O_CLOEXEC))
	{
		EXPECT_EQ(flock(fFD, LOCK_EX | LOCK_NB), 0);
	}
	~ForeignLock() { close(fFD); }

private:
	int fFD;
};


TEST(SysfsHeldCardTest, ASecondProgramIsRefusedEveryRequestWithOneLineNamingTheHolder)
{
	FakeSysfsTree tree;
	tree.AddDevice(Card());
	auto holder = std::make_unique<SAA713xHardwareDriver>(tree.Root());
	uint32 value;
	ASSERT_EQ(ReadConfig(*holder, 1, 0, 0, 0x44, 1, &value), B_OK);

	SAA713xHardwareDriver second(tree.Root());
	reach_result refused;
	captured_output output = CaptureOutput([&] { refused = Reach(second); });
	EXPECT_EQ(refused.read, B_IO_ERROR);
	EXPECT_EQ(refused.write, B_IO_ERROR);
	EXPECT_EQ(refused.map, B_IO_ERROR);
	EXPECT_EQ(refused.address, nullptr);
	EXPECT_EQ(output.err,
			  HeldLine(tree, " (tests_sysfs, process " + std::to_string(getpid()) + ")"));
	EXPECT_EQ(output.out, "");

	// The holder keeps its card. A program refused stays refused, so that it never goes on
	// midway with a card it was refused; a program started after the holder has gone gets it.
	reach_result kept = Reach(*holder);
	EXPECT_EQ(kept.read, B_OK);
	EXPECT_EQ(kept.map, B_OK);
	holder.reset();
	CaptureOutput([&] { EXPECT_EQ(Reach(second).map, B_IO_ERROR); });
	SAA713xHardwareDriver third(tree.Root());
	reach_result taken = Reach(third);
	EXPECT_EQ(taken.read, B_OK);
	EXPECT_EQ(taken.write, B_OK);
	EXPECT_EQ(taken.map, B_OK);
}


// Whether a program started now is refused the card.
bool
RefusedToANewProgram(const FakeSysfsTree& tree)
{
	SAA713xHardwareDriver driver(tree.Root());
	uint32 value;
	status_t status;
	CaptureOutput([&] { status = ReadConfig(driver, 1, 0, 0, 0x44, 1, &value); });
	return status == B_IO_ERROR;
}


TEST(SysfsHeldCardTest, TheCardIsLetGoWhenItsLastDescriptorAndMappingAreGone)
{
	FakeSysfsTree tree;
	tree.AddDevice(Card());
	SAA713xHardwareDriver first(tree.Root());
	first.Publish(kPublishedPath);

	int fd = device_open(kPublishedPath, O_RDWR);
	ASSERT_GE(fd, 0);
	memory_args map;
	memset(&map, 0, sizeof(map));
	map.name = "window";
	map.physical_address = kWindow;
	map.size = B_PAGE_SIZE;
	map.protection = B_READ_AREA | B_WRITE_AREA;
	ASSERT_EQ(device_control(fd, DRIVER_MAP_MEMORY, &map, sizeof(map)), B_OK);
	device_close(fd);
	// A mapping outlives the descriptor: the card stays held.
	EXPECT_TRUE(RefusedToANewProgram(tree));

	fd = device_open(kPublishedPath, O_RDWR);
	memory_args unmap;
	memset(&unmap, 0, sizeof(unmap));
	unmap.name = "window";
	ASSERT_EQ(device_control(fd, DRIVER_UNMAP_MEMORY, &unmap, sizeof(unmap)), B_OK);
	EXPECT_TRUE(RefusedToANewProgram(tree));
	device_close(fd);
	EXPECT_FALSE(RefusedToANewProgram(tree));

	// While another program holds the card, a session on the device is refused; once that
	// program has gone, the next session gets the card.
	pci_config_args config;
	memset(&config, 0, sizeof(config));
	config.bus = 1;
	config.offset = 0x44;
	config.size = 1;
	auto other = std::make_unique<SAA713xHardwareDriver>(tree.Root());
	uint32 value;
	ASSERT_EQ(ReadConfig(*other, 1, 0, 0, 0x44, 1, &value), B_OK);
	fd = device_open(kPublishedPath, O_RDWR);
	captured_output output = CaptureOutput([&] {
		EXPECT_EQ(device_control(fd, DRIVER_GET_PCI_CONFIG, &config, sizeof(config)), B_IO_ERROR);
	});
	device_close(fd);
	EXPECT_EQ(output.err,
			  HeldLine(tree, " (tests_sysfs, process " + std::to_string(getpid()) + ")"));
	other.reset();
	fd = device_open(kPublishedPath, O_RDWR);
	EXPECT_EQ(device_control(fd, DRIVER_GET_PCI_CONFIG, &config, sizeof(config)), B_OK);
	device_close(fd);
}


// The holder as the kernel's list of locks names it: the line of the file's lock among others,
// with the process's command name where its folder shows one.
struct holder_row : table_row {
	holder_row(const char* rowName, long processId, const char* command, const char* named)
		: table_row(rowName), pid(processId), comm(command), expected(named)
	{}

	long pid;
	const char* comm; // null: no comm file
	const char* expected;
};

const holder_row kHolderRows[] = {
	{"NamedProcess", 4242, "tunecast-host\n", " (tunecast-host, process 4242)"},
	{"EscapedName", 4242, "radio\x1b[2J\n", " (radio\\x1B[2J, process 4242)"},
	{"NoCommandName", 4242, nullptr, " (process 4242)"},
	{"OutsideThisNamespace", 0, nullptr, ""},
};

class SysfsHolderTest : public testing::TestWithParam<holder_row> {};

TEST_P(SysfsHolderTest, TheRefusalNamesTheHolderAsTheKernelShowsIt)
{
	const holder_row& row = GetParam();
	FakeSysfsTree tree;
	tree.AddDevice(Card());
	std::string lockFile = tree.PathOf(kCard, "resource0");
	ForeignLock lock(lockFile);

	struct stat file;
	ASSERT_EQ(stat(lockFile.c_str(), &file), 0);
	char id[64];
	snprintf(id, sizeof(id), "%02x:%02x:%llu", major(file.st_dev), minor(file.st_dev),
			 static_cast<unsigned long long>(file.st_ino));
	std::string proc = std::string(tree.Root()) + "/proc";
	mkdir(proc.c_str(), 0755);
	std::ofstream(proc + "/locks")
		<< "1: POSIX  ADVISORY  WRITE 7 " << id << " 0 EOF\n"
		<< "2: FLOCK  ADVISORY  WRITE 8 00:01:1 0 EOF\n"
		<< "3: FLOCK  ADVISORY  WRITE " << row.pid << " " << id << " 0 EOF\n"
		<< "3: -> FLOCK  ADVISORY  WRITE 9 " << id << " 0 EOF\n";
	if (row.comm != nullptr) {
		std::string folder = proc + "/" + std::to_string(row.pid);
		mkdir(folder.c_str(), 0755);
		std::ofstream(folder + "/comm") << row.comm;
	}

	SAA713xHardwareDriver driver(tree.Root(), kDefaultPagemapPath, SystemVFIOCalls(),
								 kDefaultVFIOFolder, proc.c_str());
	uint32 value;
	captured_output output =
		CaptureOutput([&] { EXPECT_EQ(ReadConfig(driver, 1, 0, 0, 0x44, 1, &value), B_IO_ERROR); });
	EXPECT_EQ(output.err, HeldLine(tree, row.expected));
}

INSTANTIATE_TEST_SUITE_P(Holders, SysfsHolderTest, testing::ValuesIn(kHolderRows), RowName());

} // namespace
