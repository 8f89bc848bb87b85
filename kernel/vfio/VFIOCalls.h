// The system calls of the VFIO path, behind one class so that tests can answer them with a fake
// kernel: open and close, ioctl, pread and pwrite, mmap and munmap. Each one answers as the
// system call does (-1 or MAP_FAILED with errno set on failure).
#ifndef VFIO_CALLS_H
#define VFIO_CALLS_H

#include <sys/types.h>

#include <cstddef>

class VFIOCalls {
public:
	virtual ~VFIOCalls() {}

	virtual int Open(const char* path, int flags);
	virtual int Close(int fd);
	// argument is the ioctl's value, or the address of its block cast to an integer.
	virtual int Control(int fd, unsigned long request, unsigned long argument);
	virtual ssize_t ReadAt(int fd, void* buffer, size_t size, off_t offset);
	virtual ssize_t WriteAt(int fd, const void* buffer, size_t size, off_t offset);
	virtual void* Map(size_t length, int protection, int fd, off_t offset);
	virtual int Unmap(void* address, size_t length);
};

// The calls as the kernel answers them.
VFIOCalls& SystemVFIOCalls();

#endif // VFIO_CALLS_H
