// The device folders of Linux's PCI sysfs tree: their enumeration, the device record read from
// each folder's files and the kernel driver bound to a device. The sysfs stand-in and
// saa713x-list both read the tree through these.
#ifndef SYSFS_DEVICES_H
#define SYSFS_DEVICES_H

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "kernel/sysfs/SysfsParsers.h"
#include "platform/PCI.h"
#include "platform/Types.h"

// The errno values of a sysfs file that is not what sysfs holds there: a file whose text does
// not parse, and one that is not a regular file (a FIFO, a device, a folder), which is
// refused unread, since reading it could block or never end.
const int kSysfsGarbled = EBADMSG;
const int kSysfsNotRegular = EMEDIUMTYPE;

// The reason of a failure to read a sysfs file, for a message.
const char* SysfsErrorText(int error);

// Whether this process reads the whole configuration space of a device (it has CAP_SYS_ADMIN in
// its effective set): the kernel shows the first 64 bytes only to others, so that a config file
// that comes short to this process is short, not hidden.
bool ReadsWholeConfig();

// Why a device's record was not read, as every program says it: "cannot read its vendor file:
// REASON".
std::string UnreadableRecordText(const char* file, int error);

// Opens a sysfs file without blocking (flags as for open); a descriptor of a regular file, or
// -1 with the errno value in *error.
int OpenSysfsFile(const std::string& path, int flags, int* error);

// Reads a whole sysfs file of at most 4096 bytes; 0 or the errno value (kSysfsGarbled for a
// longer file).
int ReadSysfsFile(const std::string& path, std::string* text);

// A device folder under the devices folder: its parsed name, the name itself, and its record
// once ReadSysfsRecord has filled it (all zero before).
struct sysfs_device {
	sysfs_pci_address address;
	std::string name;
	pci_info info;
};

// The device folders under root, in the record's order (domain, bus, device, function);
// nothing when root cannot be listed, with the errno value in *error when it is given.
std::vector<sysfs_device> ListSysfsDevices(const std::string& root, int* error = nullptr);

// The path of a file in the device's folder.
std::string SysfsPath(const std::string& root, const sysfs_device& device, const char* file);

// Fills the record's ids, position and base registers from the device's files. Returns 0, or
// the errno value of the failure with the file that failed in *failedFile when it is given.
int ReadSysfsRecord(const std::string& root, const sysfs_device& device, pci_info* info,
					const char** failedFile = nullptr);

// The status that a request answers for the errno value of a failed file access or system call
// (kSysfsGarbled and kSysfsNotRegular among them).
status_t StatusForErrno(int error);

// The name of the kernel driver bound to the device (the last name of its driver link), or
// nothing when there is no link.
std::string SysfsBoundDriver(const std::string& root, const sysfs_device& device);

// The last name in the target of a link in the device's folder ("driver", "iommu_group"), or
// nothing when there is no such link.
std::string SysfsLinkName(const std::string& root, const sysfs_device& device, const char* link);

// The IOMMU group of the device (the name its iommu_group link ends in); nothing when the
// kernel gives it none.
std::string SysfsIOMMUGroup(const std::string& root, const sysfs_device& device);

// The kernel's own word for the device's power state ("D0", "D3hot"), its control characters
// escaped; nothing where it has no power_state file.
std::string SysfsPowerState(const std::string& root, const sysfs_device& device);

// Closes a descriptor when it goes out of scope.
class ScopedDescriptor {
public:
	explicit ScopedDescriptor(int fd) : fFD(fd) {}
	~ScopedDescriptor()
	{
		if (fFD >= 0)
			close(fFD);
	}
	ScopedDescriptor(const ScopedDescriptor&) = delete;
	ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;

private:
	int fFD;
};

#endif // SYSFS_DEVICES_H
