// The sysfs stand-in and cardtool on this machine's own PCI tree, read only: the enumeration
// matches the devices listed there, and with no supported card cardtool gives up.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/DriverInterface.h"
#include "kernel/hardware/SAA713x_HardwareDriver.h"
#include "tests/shared_helpers/Program.h"
#include "tests/sysfs/SysfsRequests.h"

namespace {

// Reads the machine's PCI folder independently of the driver and uses the result as the expected
// answer. ListedDevices supplies both the order and the count: the first test asks the driver for
// each index and compares it with the name at that index, and the second expects the count in
// cardtool's message. Each test skips itself on a machine where its expectation cannot hold.
const char* const kDevicesFolder = "/sys/bus/pci/devices";


// The device folders, in the order that their fixed-width names sort in.
std::vector<std::string>
ListedDevices()
{
	std::vector<std::string> names;
	DIR* folder = opendir(kDevicesFolder);
	if (folder == nullptr)
		return names;
	while (const dirent* entry = readdir(folder)) {
		unsigned domain, bus, device, function;
		char end;
		// The trailing %c catches leftover text: "0000:03:05.0" converts four fields and is kept,
		// "0000:03:05.0-a" converts five and is dropped, as are "." and "..".
		if (sscanf(entry->d_name, "%x:%x:%x.%x%c", &domain, &bus, &device, &function, &end) == 4)
			names.push_back(entry->d_name);
	}
	closedir(folder);
	// readdir promises no order, while the index comparison depends on one.
	std::sort(names.begin(), names.end());
	return names;
}


unsigned long
IdOf(const std::string& device, const char* file)
{
	// A file that cannot be read leaves the text empty, which converts to 0.
	std::ifstream stream(std::string(kDevicesFolder) + "/" + device + "/" + file);
	std::string text;
	stream >> text;
	return strtoul(text.c_str(), nullptr, 16);
}


bool
IsSupportedCard(const std::string& device)
{
	unsigned long id = IdOf(device, "device");
	return IdOf(device, "vendor") == 0x1131 &&
		   (id == 0x7130 || id == 0x7133 || id == 0x7134 || id == 0x7135);
}


TEST(RealSysfsTest, EnumerationMatchesTheListedDevices)
{
	std::vector<std::string> names = ListedDevices();
	if (names.empty())
		GTEST_SKIP() << "no PCI devices listed in " << kDevicesFolder;

	SAA713xHardwareDriver driver;
	for (size_t i = 0; i < names.size(); i++) {
		pci_info info;
		// Starts as a failure, so a request that leaves the status untouched cannot pass.
		int32 status = -1;
		ASSERT_EQ(GetInfo(driver, static_cast<int32>(i), &info, &status), B_OK) << names[i];
		ASSERT_EQ(status, 0) << names[i];

		unsigned domain, bus, device, function;
		sscanf(names[i].c_str(), "%x:%x:%x.%x", &domain, &bus, &device, &function);
		EXPECT_EQ(info.bus, bus) << names[i];
		EXPECT_EQ(info.device, device) << names[i];
		EXPECT_EQ(info.function, function) << names[i];
		EXPECT_EQ(info.vendor_id, IdOf(names[i], "vendor")) << names[i];
		EXPECT_EQ(info.device_id, IdOf(names[i], "device")) << names[i];
		EXPECT_EQ(info.u.h0.subsystem_vendor_id, IdOf(names[i], "subsystem_vendor")) << names[i];
		EXPECT_EQ(info.u.h0.subsystem_id, IdOf(names[i], "subsystem_device")) << names[i];
		EXPECT_EQ(info.revision, IdOf(names[i], "revision")) << names[i];
	}

	pci_info info;
	// Starts as success for the opposite reason: the index one past the last device has to set an
	// error.
	int32 status = 0;
	GetInfo(driver, static_cast<int32>(names.size()), &info, &status);
	EXPECT_NE(status, 0);
}


TEST(RealSysfsTest, CardtoolWithoutASupportedCardGivesUp)
{
	std::vector<std::string> names = ListedDevices();
	if (std::any_of(names.begin(), names.end(), IsSupportedCard))
		GTEST_SKIP() << "this machine has a supported card";

	program_run run;
	run.arguments = {"--info"};
	program_result result = RunProgram(CARDTOOL_PATH, run);
	// The exit status means something only if the program ended by itself.
	ASSERT_TRUE(result.exited);
	// An exit status keeps only its low eight bits, so -1 would arrive as 255.
	EXPECT_EQ(result.status, 255);
	EXPECT_EQ(result.out, "");
	// The count covers all listed devices, and only 1 takes the singular; an empty list is not
	// skipped here and reads "0 PCI devices".
	EXPECT_EQ(result.err, "saa713x: no supported chip (SAA7130, SAA7133, SAA7134 or SAA7135) among "
						  "the " +
							  std::to_string(names.size()) +
							  (names.size() == 1 ? " PCI device under " : " PCI devices under ") +
							  kDevicesFolder + "; saa713x-list says more\n" +
							  "Failed to initialize SAA713x card. Quitting now.\n");
}

} // namespace
