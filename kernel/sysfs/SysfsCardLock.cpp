// The lock that holds a card driven through its sysfs files.
#include "kernel/sysfs/SysfsCardLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "kernel/sysfs/SysfsDevices.h"
#include "platform/FormattedText.h"

namespace {

// A line of the kernel's list of locks: "1: FLOCK  ADVISORY  WRITE 1234 00:15:5678 0 EOF". Lines
// of processes waiting for a lock carry "->" after the number and are not holders.
bool
ParseLockLine(const std::string& line, pid_t* pid, unsigned* deviceMajor, unsigned* deviceMinor,
			  unsigned long long* inode)
{
	// The example line above yields pid 1234, major 0, minor 0x15 (21) and inode 5678: the device
	// numbers are hexadecimal, the inode decimal.
	std::istringstream words(line);
	std::string number, type, mode, access, id;
	long long holder;
	if (!(words >> number >> type) || type == "->" || type != "FLOCK")
		return false;
	if (!(words >> mode >> access >> holder >> id))
		return false;
	if (sscanf(id.c_str(), "%x:%x:%llu", deviceMajor, deviceMinor, inode) != 3)
		return false;
	*pid = static_cast<pid_t>(holder);
	return true;
}

} // namespace


int
SysfsCardLock::Take(const std::string& path)
{
	// A repeated call succeeds without looking at path, so one object holds one lock until Drop.
	if (fFD >= 0)
		return 0;
	int error;
	int fd = OpenSysfsFile(path, O_RDONLY, &error);
	if (fd < 0)
		return error;
	// LOCK_NB makes a lock held elsewhere fail at once instead of waiting for its holder.
	if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
		// Saved before close, which may change errno.
		error = errno;
		close(fd);
		return error;
	}
	fFD = fd;
	return 0;
}


void
SysfsCardLock::Drop()
{
	if (fFD < 0)
		return;
	// The lock belongs to the open file, so closing its only descriptor releases it;
	// OpenSysfsFile's O_CLOEXEC keeps programs started by exec from inheriting it.
	close(fFD);
	fFD = -1;
}


bool
FindLockHolder(const std::string& path, const std::string& procRoot, card_holder* holder)
{
	// The kernel's list names files by device and inode, not by path, so the path is turned into
	// these first. A false result also covers a file or a list that cannot be read, and leaves
	// *holder untouched.
	struct stat file;
	if (stat(path.c_str(), &file) != 0)
		return false;
	std::ifstream locks(procRoot + "/locks");
	std::string line;
	while (std::getline(locks, line)) {
		pid_t pid;
		unsigned deviceMajor, deviceMinor;
		unsigned long long inode;
		if (!ParseLockLine(line, &pid, &deviceMajor, &deviceMinor, &inode))
			continue;
		if (deviceMajor != major(file.st_dev) || deviceMinor != minor(file.st_dev) ||
			inode != file.st_ino)
			continue;
		// A pid of zero or below names no visible process, so no command is looked up for it.
		holder->pid = pid > 0 ? pid : 0;
		holder->command = holder->pid != 0 ? ProcessCommand(procRoot, holder->pid) : "";
		return true;
	}
	return false;
}


std::string
ProcessCommand(const std::string& procRoot, pid_t pid)
{
	std::string text;
	if (ReadSysfsFile(procRoot + "/" + std::to_string(pid) + "/comm", &text) != 0)
		return std::string();
	return EscapedText(text.substr(0, text.find('\n')));
}
