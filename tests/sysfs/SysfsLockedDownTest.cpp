// The sysfs stand-in on a kernel that is locked down: configuration writes and register
// mappings are refused with EPERM, and the stand-in says so once. A sealed memory file stands
// in for the card's config and resource0 files: it refuses writes and shared writable
// mappings with the same error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "DriverInterface.h"
#include "FakeSysfsTree.h"
#include "KernelKit.h"
#include "SAA713x_SysfsDriver.h"

namespace {

const char* const kCard = "0000:01:00.0";
const uint32 kWindowAddress = 0xF0000000;


class SysfsLockedDownTest : public testing::Test {
protected:
	void
	SetUp() override
	{
		fake_device card(kCard);
		card.bars = {{kWindowAddress, B_PAGE_SIZE, kFakeMemory32}};
		fTree.AddDevice(card);

		fSealed = memfd_create("sealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
		ASSERT_GE(fSealed, 0) << strerror(errno);
		ASSERT_EQ(ftruncate(fSealed, B_PAGE_SIZE), 0);
		ASSERT_EQ(fcntl(fSealed, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW), 0);

		std::string sealed = "/proc/self/fd/" + std::to_string(fSealed);
		for (const char* file : {"config", "resource0"}) {
			fTree.RemoveFile(kCard, file);
			ASSERT_EQ(symlink(sealed.c_str(), fTree.PathOf(kCard, file).c_str()), 0);
		}
	}

	void
	TearDown() override
	{
		if (fSealed >= 0)
			close(fSealed);
	}

	FakeSysfsTree fTree;
	int fSealed = -1;
};


status_t
WritePowerState(SAA713xSysfsDriver& driver)
{
	pci_config_args args;
	memset(&args, 0, sizeof(args));
	args.bus = 1;
	args.offset = 0x44;
	args.size = 1;
	args.value = 3;
	return driver.Control(DRIVER_SET_PCI_CONFIG, &args, sizeof(args));
}


status_t
MapWindow(SAA713xSysfsDriver& driver, void** address)
{
	memory_args args;
	memset(&args, 0, sizeof(args));
	args.name = "SAA713x_Registers";
	args.physical_address = kWindowAddress;
	args.size = B_PAGE_SIZE;
	args.address_spec = B_ANY_KERNEL_ADDRESS;
	args.protection = B_READ_AREA | B_WRITE_AREA;
	status_t result = driver.Control(DRIVER_MAP_MEMORY, &args, sizeof(args));
	*address = args.virtual_address;
	return result;
}

} // namespace


TEST_F(SysfsLockedDownTest, RefusesWritesAndMappingsAndSaysWhyOnce)
{
	SAA713xSysfsDriver driver(fTree.Root());
	testing::internal::CaptureStderr();
	for (int attempt = 0; attempt < 2; attempt++) {
		EXPECT_EQ(WritePowerState(driver), B_PERMISSION_DENIED);
		void* address = reinterpret_cast<void*>(1);
		EXPECT_EQ(MapWindow(driver, &address), B_PERMISSION_DENIED);
		EXPECT_EQ(address, nullptr);
	}
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
			  "saa713x: 0000:01:00.0: the kernel is locked down; it refuses register mappings "
			  "and configuration writes\n");
}
