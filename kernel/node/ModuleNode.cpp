// The kernel module's node of a card.
#include "kernel/node/ModuleNode.h"

#include <dirent.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kernel/DriverInterface.h"
#include "kernel/RequestContract.h"

namespace {

// Finds a card's device node through sysfs, tells who holds it and carries requests to it as
// ioctls. FindModuleNode yields the node's name and path, and ReadNodeHolder needs that name to
// reach the holder attribute, so the search comes first. NodeControl checks the block before the
// ioctl and turns a failure's errno into a status with StatusForNodeErrno, so its callers handle
// status values alone.
const char* const kDeviceNameKey = "DEVNAME=";


// The ioctl command of request op, in the encoding the module defines.
unsigned long
NodeCommand(uint32 op)
{
	return SAA713X_IOC(op);
}

} // namespace


module_node
FindModuleNode(const std::string& root, const sysfs_device& device, const std::string& devFolder)
{
	module_node node;
	std::string misc = SysfsPath(root, device, "misc");
	DIR* folder = opendir(misc.c_str());
	if (folder == nullptr)
		return node;
	std::string name;
	while (const dirent* entry = readdir(folder)) {
		// Names with a leading dot are passed over, which covers . and .. too; of several others
		// the last one read wins.
		if (entry->d_name[0] != '.')
			name = entry->d_name;
	}
	closedir(folder);
	if (name.empty())
		return node;

	std::string uevent;
	if (ReadSysfsFile(misc + "/" + name + "/uevent", &uevent) != 0)
		return node;
	for (size_t start = 0; start < uevent.size();) {
		size_t end = uevent.find('\n', start);
		std::string line = uevent.substr(start, end == std::string::npos ? end : end - start);
		// The value must not be empty or hold "..", because it is joined to devFolder:
		// DEVNAME=video/saa713x under /dev gives /dev/video/saa713x.
		if (line.compare(0, strlen(kDeviceNameKey), kDeviceNameKey) == 0 &&
			line.size() > strlen(kDeviceNameKey) && line.find("..") == std::string::npos) {
			node.name = name;
			node.path = devFolder + "/" + line.substr(strlen(kDeviceNameKey));
			return node;
		}
		if (end == std::string::npos)
			break;
		start = end + 1;
	}
	return node;
}


bool
ReadNodeHolder(const std::string& root, const sysfs_device& device, const module_node& node,
			   pid_t* pid)
{
	std::string text;
	if (node.name.empty() ||
		ReadSysfsFile(SysfsPath(root, device, "misc") + "/" + node.name + "/holder", &text) != 0)
		return false;
	if (text.empty() || text == "\n")
		return false;
	char* end;
	// Text that is not a positive number up to the newline or the end gives pid 0 but still counts
	// as held.
	long value = strtol(text.c_str(), &end, 10);
	*pid = value > 0 && (*end == '\n' || *end == '\0') ? static_cast<pid_t>(value) : 0;
	return true;
}


status_t
StatusForNodeErrno(int error)
{
	switch (error) {
	case EINVAL:
	case EFAULT:
	case ENOTTY:
	case EOVERFLOW:
		return B_BAD_VALUE;
	case EPERM:
		return B_NOT_ALLOWED;
	case EACCES:
		return B_PERMISSION_DENIED;
	case EEXIST:
		return B_NAME_IN_USE;
	case ENOENT:
		return B_NAME_NOT_FOUND;
	case ENOMEM:
		return B_NO_MEMORY;
	case ENODEV:
	case ENXIO:
	case EIO:
		return B_IO_ERROR;
	default:
		return B_ERROR;
	}
}


status_t
NodeControl(NodeCalls& calls, int fd, uint32 op, void* buffer, size_t length)
{
	if (CheckRequestBlock(op, buffer, length) != B_OK)
		return B_BAD_VALUE;
	// errno is read straight after the failed call, before another call can change it.
	if (calls.Control(fd, NodeCommand(op), buffer) != 0)
		return StatusForNodeErrno(errno);
	return B_OK;
}
