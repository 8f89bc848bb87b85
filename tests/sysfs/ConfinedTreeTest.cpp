// The sysfs stand-in on a fake tree opens nothing outside that tree: the paths this executable
// opens are recorded while a test asks for it, by definitions of the C library's opening
// calls that pass each call on to the library's own.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "card/SAA713x_Card.h"
#include "kernel/hardware/SAA713x_HardwareDriver.h"
#include "platform/KernelKit.h"
#include "tests/shared_helpers/CapturedOutput.h"
#include "tests/shared_helpers/FakeSysfsTree.h"
#include "tests/sysfs/SysfsRequests.h"

namespace {

std::mutex sRecordLock;
bool sRecording = false;
std::vector<std::string> sOpened;


void
Record(const char* path)
{
	std::lock_guard<std::mutex> lock(sRecordLock);
	if (sRecording)
		sOpened.push_back(path != nullptr ? path : "(null)");
}


template <typename Function>
Function
Next(const char* name)
{
	return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}


// Records the paths opened while it lives.
class OpenedPaths {
public:
	OpenedPaths()
	{
		std::lock_guard<std::mutex> lock(sRecordLock);
		sOpened.clear();
		sRecording = true;
	}

	~OpenedPaths() { Stop(); }

	std::vector<std::string>
	Stop()
	{
		std::lock_guard<std::mutex> lock(sRecordLock);
		sRecording = false;
		return sOpened;
	}
};

} // namespace


extern "C" {

int
open(const char* path, int flags, ...)
{
	Record(path);
	va_list arguments;
	va_start(arguments, flags);
	mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(arguments, mode_t) : 0;
	va_end(arguments);
	return Next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}


// The same call as open in this C library.
int
open64(const char* path, int flags, ...)
{
	va_list arguments;
	va_start(arguments, flags);
	mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(arguments, mode_t) : 0;
	va_end(arguments);
	return open(path, flags, mode);
}


DIR*
opendir(const char* path)
{
	Record(path);
	return Next<DIR* (*)(const char*)>("opendir")(path);
}


ssize_t
readlink(const char* path, char* buffer, size_t size)
{
	Record(path);
	return Next<ssize_t (*)(const char*, char*, size_t)>("readlink")(path, buffer, size);
}


FILE*
fopen(const char* path, const char* mode)
{
	Record(path);
	return Next<FILE* (*)(const char*, const char*)>("fopen")(path, mode);
}

} // extern "C"


TEST(SysfsConfinedTest, OpensNothingOutsideItsTree)
{
	FakeSysfsTree tree;
	fake_device card("0000:03:05.0");
	card.bars = {{0xF0001000, 0x400, kFakeMemory32}};
	tree.AddDevice(card);
	tree.ResizeFile(card.name, "resource0", B_PAGE_SIZE);
	tree.WriteFile(card.name, "pagemap", "");
	std::string pagemap = tree.PathOf(card.name, "pagemap");
	void* page =
		mmap(nullptr, B_PAGE_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	ASSERT_NE(page, MAP_FAILED);

	CapturedStream errors(STDERR_FILENO);
	OpenedPaths recorder;
	{
		// The first publication also publishes the machine's own stand-in.
		SAA713xHardwareDriver driver(tree.Root(), pagemap.c_str());
		driver.Publish();
		{
			SAA713xCard device;
			EXPECT_TRUE(device.InitCheck());
			device.SetACPIState(kPMStateD0);
		}
		EXPECT_EQ(MemoryRequest(driver, DRIVER_LOCK_MEMORY, page, B_PAGE_SIZE), B_OK);
		EXPECT_EQ(MemoryRequest(driver, DRIVER_UNLOCK_MEMORY, page, B_PAGE_SIZE), B_OK);
		uint32 physical;
		EXPECT_LT(MemoryRequest(driver, DRIVER_GET_PHYSICAL_ADDRESS, page, B_PAGE_SIZE, &physical),
				  0);
	}
	std::vector<std::string> opened = recorder.Stop();
	errors.Finish();
	munmap(page, B_PAGE_SIZE);

	std::string root = tree.Root();
	EXPECT_NE(std::find(opened.begin(), opened.end(), tree.PathOf(card.name, "resource0")),
			  opened.end())
		<< "the recorder saw the window's file";
	for (const std::string& path : opened) {
		EXPECT_TRUE(path == root || path.compare(0, root.size() + 1, root + "/") == 0) << path;
	}
}
