// One program at a time drives a card through its sysfs files: the program holds an exclusive
// flock on the card's resource0 file from its first request to the card to its last, and the
// kernel drops it when the program ends, however it ends. The file is root's alone, so a user who
// may only read the configuration cannot lock root out. Who holds a card is read from the
// kernel's list of locks without taking it.
#ifndef SYSFS_CARD_LOCK_H
#define SYSFS_CARD_LOCK_H

#include <sys/types.h>

#include <string>

const char* const kDefaultProcRoot = "/proc";
// The file whose lock holds a card, in the card's sysfs folder.
const char* const kCardLockFile = "resource0";

class SysfsCardLock {
public:
	SysfsCardLock() : fFD(-1) {}
	~SysfsCardLock() { Drop(); }

	SysfsCardLock(const SysfsCardLock&) = delete;
	SysfsCardLock& operator=(const SysfsCardLock&) = delete;

	// Takes the lock on the file at path without waiting: 0, EWOULDBLOCK when another open file
	// holds it, or the errno value of opening the file (a user who cannot open it cannot drive
	// the card through sysfs either).
	int Take(const std::string& path);
	void Drop();

	bool
	Holds() const
	{
		return fFD >= 0;
	}

private:
	int fFD;
};

// The program holding a lock: its process id as this process's namespace sees it (0 when it
// cannot be seen), and its command name (empty when unknown).
struct card_holder {
	pid_t pid;
	std::string command;
};

// Whether a flock is held on the file at path, by the kernel's list of locks under procRoot;
// *holder names who holds it.
bool FindLockHolder(const std::string& path, const std::string& procRoot, card_holder* holder);

// The command name of a process (procRoot/PID/comm), its control characters escaped; empty when
// it cannot be read.
std::string ProcessCommand(const std::string& procRoot, pid_t pid);

#endif // SYSFS_CARD_LOCK_H
