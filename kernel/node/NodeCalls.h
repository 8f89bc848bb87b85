// The system calls of the module's node, behind one class so that tests can answer them with a
// fake node: open and close, ioctl, and faccessat, which tells whether this user may open the
// node without opening it. Each one answers as the system call does (-1 with errno set).
#ifndef NODE_CALLS_H
#define NODE_CALLS_H

class NodeCalls {
public:
	virtual ~NodeCalls() {}

	virtual int Open(const char* path, int flags);
	virtual int Close(int fd);
	virtual int Control(int fd, unsigned long command, void* block);
	// faccessat(AT_FDCWD, path, mode, AT_EACCESS): checked with the effective ids, as open does.
	virtual int Access(const char* path, int mode);
};

// The calls as the kernel answers them.
NodeCalls& SystemNodeCalls();

#endif // NODE_CALLS_H
