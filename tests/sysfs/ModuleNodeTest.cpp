// A card bound to the kernel module: a program's descriptor is the card's node, found from the
// card's sysfs folder, and each request an ioctl on it whose errno is the request's status; a
// node that another program holds refuses the open, and the refusal names the holder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "kernel/DriverInterface.h"
#include "kernel/hardware/SAA713x_HardwareDriver.h"
#include "platform/Device.h"
#include "tests/shared_helpers/CapturedOutput.h"
#include "tests/shared_helpers/FakeNode.h"
#include "tests/shared_helpers/FakeSysfsTree.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

const char* const kCard = "0000:01:00.0";
const char* const kSecondCard = "0000:02:00.0";
const char* const kPublishedPath = "/dev/test/module-card";


fake_device
Card(const char* name)
{
	fake_device card(name);
	card.bars = {{0xF0000000, 0x400, kFakeMemory32}};
	return card;
}


// A tree whose card is bound to the module, with the stand-in published on it and the node's
// folder and process folders beside the tree.
class ModuleNodeTest : public testing::Test {
protected:
	void
	SetUp() override
	{
		fTree.AddDevice(Card(kCard));
		BindToModule(&fTree, kCard, "saa713x-1", "");
		fDev = std::string(fTree.Root()) + "/dev";
		fProc = std::string(fTree.Root()) + "/proc";
		mkdir(fProc.c_str(), 0755);
	}

	void
	Publish()
	{
		fDriver = std::make_unique<SAA713xHardwareDriver>(fTree.Root(), kDefaultPagemapPath,
														  SystemVFIOCalls(), kDefaultVFIOFolder,
														  fProc.c_str(), fNode, fDev.c_str());
		fDriver->Publish(kPublishedPath);
	}

	FakeSysfsTree fTree;
	FakeNode fNode;
	std::string fDev;
	std::string fProc;
	std::unique_ptr<SAA713xHardwareDriver> fDriver;
};


TEST_F(ModuleNodeTest, ADescriptorIsTheNodeOfTheCardAndEachRequestAnIoctlOnIt)
{
	Publish();
	int fd = device_open(kPublishedPath, O_RDWR);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(fNode.opened.size(), 1u);
	EXPECT_EQ(fNode.opened[0], fDev + "/video/saa713x-1");

	pci_config_args config;
	memset(&config, 0, sizeof(config));
	config.offset = 0x44;
	config.size = 1;
	EXPECT_EQ(device_control(fd, DRIVER_GET_PCI_CONFIG, &config, sizeof(config)), B_OK);
	memory_args map;
	memset(&map, 0, sizeof(map));
	EXPECT_EQ(device_control(fd, DRIVER_MAP_MEMORY, &map, sizeof(map)), B_OK);
	ASSERT_EQ(fNode.commands.size(), 2u);
	EXPECT_EQ(fNode.commands[0], static_cast<unsigned long>(SAA713X_IOC(DRIVER_GET_PCI_CONFIG)));
	EXPECT_EQ(fNode.blocks[0], &config);
	EXPECT_EQ(fNode.commands[1], static_cast<unsigned long>(SAA713X_IOC(DRIVER_MAP_MEMORY)));
	EXPECT_EQ(fNode.blocks[1], &map);

	device_close(fd);
	EXPECT_EQ(fNode.closed, 1);
}


// The kernel cannot see a block's length: the transport refuses what is shorter than the
// request's block, a null block and an unknown request without asking it.
TEST_F(ModuleNodeTest, ABlockTheKernelCannotMeasureIsRefusedWithoutIt)
{
	Publish();
	int fd = device_open(kPublishedPath, O_RDWR);
	pci_config_args config;
	memset(&config, 0, sizeof(config));
	EXPECT_EQ(device_control(fd, DRIVER_GET_PCI_CONFIG, &config, sizeof(config) - 1), B_BAD_VALUE);
	EXPECT_EQ(device_control(fd, DRIVER_SET_PCI_CONFIG, nullptr, sizeof(config)), B_BAD_VALUE);
	EXPECT_EQ(device_control(fd, DRIVER_GET_PCI_INFO + 100, &config, sizeof(config)), B_BAD_VALUE);
	EXPECT_TRUE(fNode.commands.empty());
	device_close(fd);
}


struct errno_row : table_row {
	errno_row(const char* rowName, int value, status_t answer)
		: table_row(rowName), error(value), status(answer)
	{}

	int error;
	status_t status;
};

const errno_row kErrnoRows[] = {
	{"EINVAL", EINVAL, B_BAD_VALUE},   {"EFAULT", EFAULT, B_BAD_VALUE},
	{"ENOTTY", ENOTTY, B_BAD_VALUE},   {"EOVERFLOW", EOVERFLOW, B_BAD_VALUE},
	{"EPERM", EPERM, B_NOT_ALLOWED},   {"EACCES", EACCES, B_PERMISSION_DENIED},
	{"EEXIST", EEXIST, B_NAME_IN_USE}, {"ENOENT", ENOENT, B_NAME_NOT_FOUND},
	{"ENOMEM", ENOMEM, B_NO_MEMORY},   {"ENODEV", ENODEV, B_IO_ERROR},
	{"ENXIO", ENXIO, B_IO_ERROR},      {"EIO", EIO, B_IO_ERROR},
	{"OtherEAGAIN", EAGAIN, B_ERROR},  {"OtherEBUSY", EBUSY, B_ERROR},
};

class ModuleNodeErrnoTest : public ModuleNodeTest, public testing::WithParamInterface<errno_row> {};

TEST_P(ModuleNodeErrnoTest, TheKernelsErrnoIsTheRequestsStatus)
{
	Publish();
	fNode.controlError = GetParam().error;
	int fd = device_open(kPublishedPath, O_RDWR);
	memory_args args;
	memset(&args, 0, sizeof(args));
	EXPECT_EQ(device_control(fd, DRIVER_UNMAP_MEMORY, &args, sizeof(args)), GetParam().status);
	device_close(fd);
}

INSTANTIATE_TEST_SUITE_P(Errors, ModuleNodeErrnoTest, testing::ValuesIn(kErrnoRows), RowName());


// An open the node refuses: EBUSY names the holder from the holder attribute, EACCES the node's
// group; the descriptor is not opened.
struct refusal_row : table_row {
	refusal_row(const char* rowName, int value, const char* holderText, const char* said)
		: table_row(rowName), error(value), holder(holderText), line(said)
	{}

	int error;
	const char* holder;
	const char* line; // after "saa713x: 0000:01:00.0: "; NODE stands for the node's path
};

const refusal_row kRefusalRows[] = {
	{"HeldByANamedProcess", EBUSY, "4242\n",
	 "another program (tunecast-host, process 4242) holds the card through its node (NODE is "
	 "open); end it first"},
	{"HeldOutsideThisNamespace", EBUSY, "0\n",
	 "another program holds the card through its node (NODE is open); end it first"},
	{"TheGroupsNode", EACCES, "",
	 "opening NODE, the card's node, needs root or its group video; add the user to it: "
	 "usermod -aG video $USER (in effect at the next login)"},
	{"OtherwiseSaysNothing", ENXIO, "", nullptr},
};

class ModuleNodeRefusalTest : public ModuleNodeTest,
							  public testing::WithParamInterface<refusal_row> {};

TEST_P(ModuleNodeRefusalTest, ARefusedOpenSaysWhyOnce)
{
	const refusal_row& row = GetParam();
	fTree.WriteFile(kCard, "misc/saa713x-1/holder", row.holder);
	mkdir((fProc + "/4242").c_str(), 0755);
	std::ofstream(fProc + "/4242/comm") << "tunecast-host\n";
	fNode.openError = row.error;
	Publish();

	int fd = 0;
	int error = 0;
	captured_output output = CaptureOutput([&] {
		for (int attempt = 0; attempt < 2; attempt++) {
			fd = device_open(kPublishedPath, O_RDWR);
			error = errno;
		}
	});
	EXPECT_EQ(fd, -1);
	EXPECT_EQ(error, row.error);
	std::string expected;
	if (row.line != nullptr) {
		expected = std::string("saa713x: ") + kCard + ": " + row.line + "\n";
		expected.replace(expected.find("NODE"), 4, fDev + "/video/saa713x-1");
	}
	EXPECT_EQ(output.err, expected);
}

INSTANTIATE_TEST_SUITE_P(Refusals, ModuleNodeRefusalTest, testing::ValuesIn(kRefusalRows),
						 RowName());


// Every other card as before: where the card the search takes is not the module's, the
// descriptor is the stand-in's and no node is opened.
TEST(ModuleNodeChoiceTest, OnlyTheCardTheSearchTakesDecides)
{
	FakeSysfsTree tree;
	tree.AddDevice(Card(kCard));
	tree.AddDevice(Card(kSecondCard));
	BindToModule(&tree, kSecondCard, "saa713x", "");
	FakeNode node;
	std::string dev = std::string(tree.Root()) + "/dev";
	SAA713xHardwareDriver driver(tree.Root(), kDefaultPagemapPath, SystemVFIOCalls(),
								 kDefaultVFIOFolder, kDefaultProcRoot, node, dev.c_str());
	driver.Publish(kPublishedPath);
	int fd = device_open(kPublishedPath, O_RDWR);
	ASSERT_GE(fd, 0);
	pci_info info;
	pci_info_args args;
	memset(&args, 0, sizeof(args));
	args.info = &info;
	EXPECT_EQ(device_control(fd, DRIVER_GET_PCI_INFO, &args, sizeof(args)), B_OK);
	EXPECT_EQ(args.status, 0);
	EXPECT_EQ(info.bus, 1);
	EXPECT_TRUE(node.opened.empty());
	device_close(fd);

	// SAA713X_PCI_DEVICE naming the module's card makes it the one the search takes.
	setenv("SAA713X_PCI_DEVICE", kSecondCard, 1);
	SAA713xHardwareDriver chosen(tree.Root(), kDefaultPagemapPath, SystemVFIOCalls(),
								 kDefaultVFIOFolder, kDefaultProcRoot, node, dev.c_str());
	chosen.Publish(kPublishedPath);
	fd = device_open(kPublishedPath, O_RDWR);
	unsetenv("SAA713X_PCI_DEVICE");
	ASSERT_GE(fd, 0);
	ASSERT_EQ(node.opened.size(), 1u);
	EXPECT_EQ(node.opened[0], dev + "/video/saa713x");
	device_close(fd);
}

} // namespace
