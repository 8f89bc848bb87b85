// The kernel module's node of a card bound to the saa713x driver: found from the card's sysfs
// folder (the one folder of its misc/ folder names the misc device, whose uevent holds
// DEVNAME=video/NAME), the program that holds it (the misc device's holder attribute), and the
// thin transport of the eight requests: each one an ioctl on the node, its errno a status.
#ifndef MODULE_NODE_H
#define MODULE_NODE_H

#include <sys/types.h>

#include <string>

#include "kernel/access/PCIAccess.h"
#include "kernel/node/NodeCalls.h"
#include "kernel/sysfs/SysfsDevices.h"
#include "platform/Types.h"

const char* const kDefaultDeviceFolder = "/dev";

// The node of a card bound to the module: its misc device's name and the node's path under
// devFolder; empty where the card's folder shows none.
struct module_node {
	std::string name; // "saa713x"
	std::string path; // "/dev/video/saa713x"
};

module_node FindModuleNode(const std::string& root, const sysfs_device& device,
						   const std::string& devFolder);

// Whether the node is held, from its holder attribute; *pid is the holder's process id as this
// process's namespace sees it (0 where it cannot be seen).
bool ReadNodeHolder(const std::string& root, const sysfs_device& device, const module_node& node,
					pid_t* pid);

// The status of a request that the module answered with -1 and errno error.
status_t StatusForNodeErrno(int error);

// Sends request op with its block to the node open at fd: a null block or one shorter than the
// request's is refused without the kernel, which cannot see the length.
status_t NodeControl(NodeCalls& calls, int fd, uint32 op, void* buffer, size_t length);

#endif // MODULE_NODE_H
