// The system calls of the VFIO path, as the kernel answers them.
#include "kernel/vfio/VFIOCalls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

// Each method passes its arguments to one system call and returns the answer unchanged, leaving
// errno for the caller to read before another call alters it.
int
VFIOCalls::Open(const char* path, int flags)
{
	return open(path, flags);
}


int
VFIOCalls::Close(int fd)
{
	return close(fd);
}


int
VFIOCalls::Control(int fd, unsigned long request, unsigned long argument)
{
	return ioctl(fd, request, argument);
}


ssize_t
VFIOCalls::ReadAt(int fd, void* buffer, size_t size, off_t offset)
{
	return pread(fd, buffer, size, offset);
}


ssize_t
VFIOCalls::WriteAt(int fd, const void* buffer, size_t size, off_t offset)
{
	return pwrite(fd, buffer, size, offset);
}


void*
VFIOCalls::Map(size_t length, int protection, int fd, off_t offset)
{
	// Shared, so that stores reach the mapped region instead of a private copy.
	return mmap(nullptr, length, protection, MAP_SHARED, fd, offset);
}


int
VFIOCalls::Unmap(void* address, size_t length)
{
	return munmap(address, length);
}


VFIOCalls&
SystemVFIOCalls()
{
	// Built at the first call and kept until exit, so callers may hold the reference.
	static VFIOCalls sCalls;
	return sCalls;
}
