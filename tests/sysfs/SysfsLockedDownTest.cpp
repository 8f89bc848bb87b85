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

#include "kernel/hardware/SAA713x_HardwareDriver.h"
#include "platform/KernelKit.h"
#include "tests/shared_helpers/CapturedOutput.h"
#include "tests/shared_helpers/FakeSysfsTree.h"
#include "tests/sysfs/SysfsRequests.h"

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
		// As config, it holds base register 0 where the kernel put it.
		const uint8 bar0[] = {0x00, 0x00, 0x00, 0xF0};
		ASSERT_EQ(pwrite(fSealed, bar0, sizeof(bar0), 0x10), static_cast<ssize_t>(sizeof(bar0)));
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


} // namespace


TEST_F(SysfsLockedDownTest, RefusesWritesAndMappingsAndSaysWhyOnce)
{
	SAA713xHardwareDriver driver(fTree.Root());
	CapturedStream errors(STDERR_FILENO);
	for (int attempt = 0; attempt < 2; attempt++) {
		EXPECT_EQ(WriteConfig(driver, 1, 0, 0, 0x44, 1, 3), B_PERMISSION_DENIED);
		void* address = nullptr;
		EXPECT_EQ(Map(driver, "SAA713x_Registers", kWindowAddress, B_PAGE_SIZE, &address),
				  B_PERMISSION_DENIED);
		EXPECT_EQ(address, nullptr);
	}
	EXPECT_EQ(errors.Finish(),
			  "saa713x: 0000:01:00.0: the kernel is locked down: it refuses register mappings "
			  "and configuration writes through sysfs even to root; VFIO is not refused: bind "
			  "the card to vfio-pci (saa713x-list says how)\n");
}
