// The one choice of the way to each PCI function: a supported card bound to vfio-pci is reached
// through VFIO, one bound to the saa713x module through the module's node, every other device
// through its sysfs files.
#ifndef ACCESS_CHOICE_H
#define ACCESS_CHOICE_H

#include <memory>
#include <string>

#include "kernel/access/PCIAccess.h"
#include "kernel/node/NodeCalls.h"
#include "kernel/sysfs/SysfsDevices.h"
#include "kernel/vfio/VFIOCards.h"

// What the ways need: the devices folder, the process folder that names who holds a card, the
// VFIO cards (with their calls and folder), the stand-in's lines, and the module's node calls
// and the folder of the nodes.
struct access_places {
	std::string root;
	std::string procRoot;
	VFIOCards* vfio;
	AccessExplainer* explainer;
	NodeCalls* nodeCalls;
	std::string devFolder;
};

std::unique_ptr<PCIAccess> ChooseAccess(const access_places& places, const sysfs_device& device);

#endif // ACCESS_CHOICE_H
