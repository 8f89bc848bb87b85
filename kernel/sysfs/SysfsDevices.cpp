// The device folders of Linux's PCI sysfs tree.
#include "kernel/sysfs/SysfsDevices.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/FormattedText.h"

namespace {

// These bounds match the 16-bit id fields and the 8-bit revision field of pci_info, to which
// ReadSysfsRecord narrows the values.
const uint32 kIdMax = 0xFFFF;
const uint32 kRevisionMax = 0xFF;
const size_t kSysfsFileSizeMax = 4096;


// Reads an id file of the device, of at most maximum.
int
ReadId(const std::string& root, const sysfs_device& device, const char* file, uint32 maximum,
	   uint32* value)
{
	std::string text;
	int error = ReadSysfsFile(SysfsPath(root, device, file), &text);
	if (error != 0)
		return error;
	return ParseIdFile(text, maximum, value) ? 0 : kSysfsGarbled;
}

} // namespace


const char*
SysfsErrorText(int error)
{
	// The two sysfs codes are not errno values, so they are told apart before strerror sees them.
	// Text from strerror may be overwritten by a later call; copy it if it must last.
	if (error == kSysfsGarbled)
		return "it does not hold what sysfs writes there";
	if (error == kSysfsNotRegular)
		return "not a regular file";
	return strerror(error);
}


bool
ReadsWholeConfig()
{
	// The mask is 0x200000. The effective set counts, not the permitted one, since the kernel
	// checks what the process can use at that moment.
	const uint64 kSysAdminBit = 1ULL << 21; // CAP_SYS_ADMIN
	std::string status;
	if (ReadSysfsFile("/proc/self/status", &status) != 0)
		return false;
	// The leading newline ties the match to the start of a line. strtoull then skips the tab
	// before the hexadecimal digits.
	size_t at = status.find("\nCapEff:");
	if (at == std::string::npos)
		return false;
	uint64 effective = strtoull(status.c_str() + at + strlen("\nCapEff:"), nullptr, 16);
	return (effective & kSysAdminBit) != 0;
}


std::string
UnreadableRecordText(const char* file, int error)
{
	return FormattedText("cannot read its %s file: %s", file, SysfsErrorText(error));
}


// Looked at before it is opened as well, since opening a FIFO for writing fails when nobody
// reads it; the open file is looked at again, in case the path has changed in between.
int
OpenSysfsFile(const std::string& path, int flags, int* error)
{
	struct stat status;
	if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
		*error = kSysfsNotRegular;
		return -1;
	}
	// O_NONBLOCK keeps the open from hanging should the path have become a FIFO since the first
	// look.
	int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0) {
		*error = errno;
		return -1;
	}
	*error = fstat(fd, &status) != 0 ? errno : S_ISREG(status.st_mode) ? 0 : kSysfsNotRegular;
	if (*error != 0) {
		close(fd);
		return -1;
	}
	return fd;
}


int
ReadSysfsFile(const std::string& path, std::string* text)
{
	int error;
	int fd = OpenSysfsFile(path, O_RDONLY, &error);
	if (fd < 0)
		return error;

	// One byte more than the largest file, to tell a file that is too long.
	char buffer[kSysfsFileSizeMax + 1];
	// A read may return fewer bytes than asked for, so the loop goes on until end of file, an
	// error or a full buffer. A file of 4096 bytes passes; one of 4097 or more fills the buffer
	// and is reported as garbled. *text changes only on success.
	size_t length = 0;
	while (length < sizeof(buffer)) {
		ssize_t done = read(fd, buffer + length, sizeof(buffer) - length);
		if (done < 0)
			error = errno;
		if (done <= 0)
			break;
		length += done;
	}
	close(fd);
	if (error != 0)
		return error;
	if (length > kSysfsFileSizeMax)
		return kSysfsGarbled;

	text->assign(buffer, length);
	return 0;
}


std::vector<sysfs_device>
ListSysfsDevices(const std::string& root, int* error)
{
	std::vector<sysfs_device> devices;
	DIR* folder = opendir(root.c_str());
	// Lets a caller tell a folder that cannot be opened from one without devices, as the list is
	// empty in both cases.
	if (error != nullptr)
		*error = folder == nullptr ? errno : 0;
	if (folder == nullptr)
		return devices;

	while (const dirent* entry = readdir(folder)) {
		sysfs_device device;
		// Only name and address are filled in here; the zeroed info waits for ReadSysfsRecord.
		memset(&device.info, 0, sizeof(device.info));
		if (ParseDeviceName(entry->d_name, &device.address)) {
			device.name = entry->d_name;
			devices.push_back(device);
		}
	}
	closedir(folder);

	// readdir gives entries in no particular order, so sorting by address makes the list
	// repeatable.
	std::sort(devices.begin(), devices.end(),
			  [](const sysfs_device& first, const sysfs_device& second) {
				  return ComesBefore(first.address, second.address);
			  });
	return devices;
}


std::string
SysfsPath(const std::string& root, const sysfs_device& device, const char* file)
{
	return root + "/" + device.name + "/" + file;
}


int
ReadSysfsRecord(const std::string& root, const sysfs_device& device, pci_info* info,
				const char** failedFile)
{
	// The order of the entries matters: the assignments to info below pick the values by position.
	struct {
		const char* file;
		uint32 maximum;
		uint32 value;
	} ids[] = {
		{"vendor", kIdMax, 0},           {"device", kIdMax, 0},
		{"subsystem_vendor", kIdMax, 0}, {"subsystem_device", kIdMax, 0},
		{"revision", kRevisionMax, 0},
	};
	const char* failed = nullptr;
	int error = 0;
	for (auto& id : ids) {
		error = ReadId(root, device, id.file, id.maximum, &id.value);
		if (error != 0) {
			failed = id.file;
			break;
		}
	}
	sysfs_resource resources[kPCIBaseRegisterCount];
	if (error == 0) {
		std::string text;
		// Named before the read, so that a failure to read and a failure to parse both report this
		// file.
		failed = "resource";
		error = ReadSysfsFile(SysfsPath(root, device, failed), &text);
		if (error == 0 && !ParseResourceFile(text, resources))
			error = kSysfsGarbled;
	}
	if (error != 0) {
		if (failedFile != nullptr)
			*failedFile = failed;
		return error;
	}

	// Reached only when every file was read and parsed, so a failure leaves *info as it was.
	info->vendor_id = static_cast<uint16>(ids[0].value);
	info->device_id = static_cast<uint16>(ids[1].value);
	info->u.h0.subsystem_vendor_id = static_cast<uint16>(ids[2].value);
	info->u.h0.subsystem_id = static_cast<uint16>(ids[3].value);
	info->revision = static_cast<uint8>(ids[4].value);
	info->bus = device.address.bus;
	info->device = device.address.device;
	info->function = device.address.function;
	for (int i = 0; i < kPCIBaseRegisterCount; i++) {
		sysfs_base_register bar = DescribeBaseRegister(resources[i]);
		info->u.h0.base_registers[i] = bar.address;
		info->u.h0.base_register_sizes[i] = bar.size;
		info->u.h0.base_register_flags[i] = bar.flags;
	}
	return 0;
}


std::string
SysfsBoundDriver(const std::string& root, const sysfs_device& device)
{
	return SysfsLinkName(root, device, "driver");
}


std::string
SysfsLinkName(const std::string& root, const sysfs_device& device, const char* link)
{
	char target[PATH_MAX];
	// readlink writes no terminating zero, so the string is built from the returned length. A
	// missing link, such as "driver" on a device without one, gives an empty name.
	ssize_t length = readlink(SysfsPath(root, device, link).c_str(), target, sizeof(target) - 1);
	if (length <= 0)
		return std::string();

	// The folder linked to, named with or without a slash at its end.
	std::string path(target, static_cast<size_t>(length));
	// For "a/bc/", end is 3 (the c), slash is 1 and start is 2, which gives "bc". A target of
	// slashes alone is returned as it is.
	size_t end = path.find_last_not_of('/');
	if (end == std::string::npos)
		return path;
	size_t slash = path.find_last_of('/', end);
	size_t start = slash == std::string::npos ? 0 : slash + 1;
	return path.substr(start, end + 1 - start);
}


// Errors not listed, ENOENT and EWOULDBLOCK among them, become B_IO_ERROR, so a caller that must
// tell a held lock from a failed read has to look at the errno value first.
status_t
StatusForErrno(int error)
{
	switch (error) {
	case EACCES:
	case EPERM:
		return B_PERMISSION_DENIED;
	case ENOMEM:
		return B_NO_MEMORY;
	case EINVAL:
	case kSysfsGarbled:
	case kSysfsNotRegular:
		return B_BAD_VALUE;
	default:
		return B_IO_ERROR;
	}
}


std::string
SysfsIOMMUGroup(const std::string& root, const sysfs_device& device)
{
	return SysfsLinkName(root, device, "iommu_group");
}


std::string
SysfsPowerState(const std::string& root, const sysfs_device& device)
{
	std::string text;
	if (ReadSysfsFile(SysfsPath(root, device, "power_state"), &text) != 0)
		return std::string();
	// "D3hot\n" gives "D3hot"; without a newline, find returns npos and the whole text is kept.
	return EscapedText(text.substr(0, text.find('\n')));
}
