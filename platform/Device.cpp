// The table of published devices and the descriptors opened on them.
#include "platform/Device.h"

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Maps paths to hook tables and descriptor numbers to open devices, and forwards open, control and
// close to the hooks. One lock guards both tables and the call counts, but is released around
// every hook, so a slow control call does not hold up the others. A descriptor's shared record
// outlives its table entry while calls still use it.
struct published_device {
	const device_hooks* hooks;
	void* context;
};

// An open descriptor. Control calls in progress hold it; the one that finishes last after
// device_close closes it.
struct open_device {
	const device_hooks* hooks;
	void* cookie;
	int calls;
	bool closed;
};

std::mutex sLock;
std::once_flag sPublished;
std::map<std::string, published_device> sDevices;
std::map<int, std::shared_ptr<open_device>> sDescriptors;
// Counts up from above the standard streams 0 to 2; a closed number is not handed out again.
int sNextDescriptor = 3;


// The kernel stand-in publishes its devices before anything else is published or opened, so
// that a device published later (by a test) replaces the stand-in's.
void
publish_kernel_devices_once()
{
	std::call_once(sPublished, publish_kernel_devices);
}

} // namespace


void
publish_kernel_device(const char* path, const device_hooks* hooks, void* context)
{
	// Must not go through publish_kernel_devices_once: it runs inside that call_once, and entering
	// the same flag again would deadlock.
	std::lock_guard<std::mutex> lock(sLock);
	sDevices[path] = published_device{hooks, context};
}


void
publish_device(const char* path, const device_hooks* hooks, void* context)
{
	publish_kernel_devices_once();
	publish_kernel_device(path, hooks, context);
}


void
unpublish_device(const char* path, void* context)
{
	std::lock_guard<std::mutex> lock(sLock);
	auto found = sDevices.find(path);
	if (found != sDevices.end() && found->second.context == context)
		sDevices.erase(found);
}


int
device_open(const char* path, int mode)
{
	publish_kernel_devices_once();

	// A copy, so the open hook can run without the lock even if the path is republished meanwhile.
	published_device device{nullptr, nullptr};
	{
		std::lock_guard<std::mutex> lock(sLock);
		auto found = sDevices.find(path != nullptr ? path : "");
		if (found != sDevices.end())
			device = found->second;
	}
	if (device.hooks == nullptr) {
		errno = ENOENT;
		return -1;
	}

	void* cookie = nullptr;
	int error = device.hooks->open(device.context, path, mode, &cookie);
	if (error != 0) {
		errno = error;
		return -1;
	}

	std::lock_guard<std::mutex> lock(sLock);
	int fd = sNextDescriptor++;
	sDescriptors[fd] = std::make_shared<open_device>(open_device{device.hooks, cookie, 0, false});
	return fd;
}


int
device_close(int fd)
{
	std::shared_ptr<open_device> device;
	{
		std::lock_guard<std::mutex> lock(sLock);
		auto found = sDescriptors.find(fd);
		if (found == sDescriptors.end()) {
			errno = EBADF;
			return -1;
		}
		device = found->second;
		// From here on new control calls find no entry and get B_FILE_ERROR; those already counted
		// finish normally.
		sDescriptors.erase(found);
		device->closed = true;
		if (device->calls > 0)
			return 0;
	}
	device->hooks->close(device->cookie);
	return 0;
}


status_t
device_control(int fd, uint32 op, void* buffer, size_t length)
{
	std::shared_ptr<open_device> device;
	{
		std::lock_guard<std::mutex> lock(sLock);
		auto found = sDescriptors.find(fd);
		if (found == sDescriptors.end())
			return B_FILE_ERROR;
		device = found->second;
		device->calls++;
	}
	status_t result = device->hooks->control(device->cookie, op, buffer, length);
	{
		std::lock_guard<std::mutex> lock(sLock);
		// If the descriptor is closed during two calls, the first to return takes the count to 1
		// and leaves; the second reaches 0 and runs the close hook.
		if (--device->calls > 0 || !device->closed)
			return result;
	}
	device->hooks->close(device->cookie);
	return result;
}
