// The system calls of the module's node, as the kernel answers them.
#include "kernel/node/NodeCalls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

int
NodeCalls::Open(const char* path, int flags)
{
	return open(path, flags);
}


int
NodeCalls::Close(int fd)
{
	return close(fd);
}


int
NodeCalls::Control(int fd, unsigned long command, void* block)
{
	return ioctl(fd, command, block);
}


int
NodeCalls::Access(const char* path, int mode)
{
	return faccessat(AT_FDCWD, path, mode, AT_EACCESS);
}


NodeCalls&
SystemNodeCalls()
{
	static NodeCalls sCalls;
	return sCalls;
}
