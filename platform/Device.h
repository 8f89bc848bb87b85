// Published devices: open, close and control requests, dispatched to the kernel stand-in
// that published the device. Paths are looked up only in this table, never in the file system.
#ifndef PLATFORM_DEVICE_H
#define PLATFORM_DEVICE_H

#include "platform/Types.h"

// What a kernel stand-in provides for each device it publishes.
struct device_hooks {
	// Opens the device published with context; returns 0 and a cookie for the open
	// descriptor, or an errno value.
	int (*open)(void* context, const char* path, int mode, void** cookie);
	// Closes what open returned, once no control call on it is running.
	void (*close)(void* cookie);
	// Answers a control request: B_OK or a negative status.
	status_t (*control)(void* cookie, uint32 op, void* buffer, size_t length);
};

// A function that publishes a device: publish_device, or publish_kernel_device.
typedef void (*device_publisher)(const char* path, const device_hooks* hooks, void* context);

// Adds a device at path, whose open hook receives context; a later publication of the same
// path replaces the earlier one.
void publish_device(const char* path, const device_hooks* hooks, void* context);
// Removes the device at path if it is still the one published with context. Descriptors
// already open on it stay open.
void unpublish_device(const char* path, void* context);

// Defined by the one kernel stand-in linked into the program: publishes its devices with
// publish_kernel_device. The device layer calls it once, before the first publication or open
// of any other device.
void publish_kernel_devices();
// publish_device for the devices of publish_kernel_devices.
void publish_kernel_device(const char* path, const device_hooks* hooks, void* context);

// Opens a published device. Returns a descriptor, or -1 with errno set (ENOENT when nothing
// is published at path).
int device_open(const char* path, int mode);
// Closes a descriptor; returns 0, or -1 with errno set to EBADF for an unknown descriptor. A
// control call running on it keeps the device open until the call returns.
int device_close(int fd);
// Sends a control request with a buffer and its length. Returns the device's answer, or
// B_FILE_ERROR for a descriptor that is not open.
status_t device_control(int fd, uint32 op, void* buffer, size_t length);

#endif // PLATFORM_DEVICE_H
