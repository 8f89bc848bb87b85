// The table of published devices and the descriptors opened on them.
#include "Device.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <string>

namespace {

struct open_device {
	const device_hooks* hooks;
	void* cookie;
};

std::mutex sLock;
std::once_flag sPublished;
thread_local bool sPublishingKernelDevices = false;
std::map<std::string, const device_hooks*> sDevices;
std::map<int, open_device> sDescriptors;
int sNextDescriptor = 3;

// The kernel stand-in publishes its devices before anything else is published or opened, so
// that a device published later (by a test) replaces the stand-in's.
void
publish_kernel_devices_once()
{
	if (sPublishingKernelDevices)
		return;
	std::call_once(sPublished, [] {
		sPublishingKernelDevices = true;
		publish_kernel_devices();
		sPublishingKernelDevices = false;
	});
}

} // namespace

void
publish_device(const char* path, const device_hooks* hooks)
{
	publish_kernel_devices_once();
	std::lock_guard<std::mutex> lock(sLock);
	sDevices[path] = hooks;
}

int
device_open(const char* path, int mode)
{
	publish_kernel_devices_once();

	const device_hooks* hooks = nullptr;
	{
		std::lock_guard<std::mutex> lock(sLock);
		auto found = sDevices.find(path != nullptr ? path : "");
		if (found != sDevices.end())
			hooks = found->second;
	}
	if (hooks == nullptr) {
		errno = ENOENT;
		return -1;
	}

	void* cookie = nullptr;
	int error = hooks->open(path, mode, &cookie);
	if (error != 0) {
		errno = error;
		return -1;
	}

	std::lock_guard<std::mutex> lock(sLock);
	int fd = sNextDescriptor++;
	sDescriptors[fd] = open_device{hooks, cookie};
	return fd;
}

int
device_close(int fd)
{
	open_device device;
	{
		std::lock_guard<std::mutex> lock(sLock);
		auto found = sDescriptors.find(fd);
		if (found == sDescriptors.end()) {
			errno = EBADF;
			return -1;
		}
		device = found->second;
		sDescriptors.erase(found);
	}
	device.hooks->close(device.cookie);
	return 0;
}

status_t
device_control(int fd, uint32 op, void* buffer, size_t length)
{
	open_device device;
	{
		std::lock_guard<std::mutex> lock(sLock);
		auto found = sDescriptors.find(fd);
		if (found == sDescriptors.end())
			return B_FILE_ERROR;
		device = found->second;
	}
	return device.hooks->control(device.cookie, op, buffer, length);
}
