// The device layer's descriptors: the context a device is published with reaches its open
// hook, and a close that comes while a control call runs on another thread waits for the
// call to return before the device is closed.
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/Device.h"

namespace {

// A device whose control call waits until the test lets it return, and which records
// whether it was closed while a call was still running.
class BlockingDevice {
public:
	static int
	Open(void* context, const char*, int, void** cookie)
	{
		*cookie = context;
		return 0;
	}

	static void
	Close(void* cookie)
	{
		BlockingDevice* device = static_cast<BlockingDevice*>(cookie);
		std::lock_guard<std::mutex> lock(device->fLock);
		device->fClosedDuringCall = device->fInCall;
		device->fClosed = true;
	}

	static status_t
	Control(void* cookie, uint32, void*, size_t)
	{
		BlockingDevice* device = static_cast<BlockingDevice*>(cookie);
		std::unique_lock<std::mutex> lock(device->fLock);
		device->fInCall = true;
		device->fChanged.notify_all();
		device->fChanged.wait(lock, [device] { return device->fReleased; });
		device->fInCall = false;
		return B_OK;
	}

	void
	WaitForTheCall()
	{
		std::unique_lock<std::mutex> lock(fLock);
		fChanged.wait(lock, [this] { return fInCall; });
	}

	void
	Release()
	{
		std::lock_guard<std::mutex> lock(fLock);
		fReleased = true;
		fChanged.notify_all();
	}

	bool
	Closed()
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fClosed;
	}

	bool
	ClosedDuringCall()
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fClosedDuringCall;
	}

private:
	std::mutex fLock;
	std::condition_variable fChanged;
	bool fInCall = false;
	bool fReleased = false;
	bool fClosed = false;
	bool fClosedDuringCall = false;
};

const device_hooks kBlockingHooks = {BlockingDevice::Open, BlockingDevice::Close,
									 BlockingDevice::Control};

} // namespace


TEST(DeviceLifetime, CloseDuringAControlCallWaitsForTheCall)
{
	BlockingDevice device;
	publish_device("/dev/test/blocking", &kBlockingHooks, &device);
	int fd = device_open("/dev/test/blocking", 2);
	ASSERT_GE(fd, 0);

	status_t result = B_ERROR;
	std::thread caller([&] { result = device_control(fd, 1, nullptr, 0); });
	device.WaitForTheCall();

	EXPECT_EQ(device_close(fd), 0);
	EXPECT_FALSE(device.Closed()) << "closed under the running call";
	EXPECT_EQ(device_control(fd, 1, nullptr, 0), B_FILE_ERROR) << "the descriptor is gone";

	device.Release();
	caller.join();
	EXPECT_EQ(result, B_OK);
	EXPECT_TRUE(device.Closed());
	EXPECT_FALSE(device.ClosedDuringCall());
	unpublish_device("/dev/test/blocking", &device);
}


TEST(DeviceLifetime, UnpublishTakesBackOnlyItsOwnPublication)
{
	BlockingDevice first;
	BlockingDevice second;
	publish_device("/dev/test/replaced", &kBlockingHooks, &first);
	publish_device("/dev/test/replaced", &kBlockingHooks, &second);

	unpublish_device("/dev/test/replaced", &first);
	int fd = device_open("/dev/test/replaced", 2);
	EXPECT_GE(fd, 0) << "the later publication stays";
	EXPECT_EQ(device_close(fd), 0);
	EXPECT_TRUE(second.Closed());
	EXPECT_FALSE(first.Closed());

	unpublish_device("/dev/test/replaced", &second);
	errno = 0;
	EXPECT_EQ(device_open("/dev/test/replaced", 2), -1);
	EXPECT_EQ(errno, ENOENT);
}
