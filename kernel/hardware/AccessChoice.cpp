// The way to each PCI function.
#include "kernel/hardware/AccessChoice.h"

#include "kernel/RequestContract.h"
#include "kernel/node/ModuleNode.h"
#include "kernel/node/NodeAccess.h"
#include "kernel/sysfs/SysfsAccess.h"
#include "kernel/vfio/VFIOAccess.h"
#include "kernel/vfio/VFIODevice.h"


// Picks the access object for one device from its chip IDs and the driver bound to it. The chip
// test comes with both driver tests, so an unsupported device stays on sysfs even when bound to
// vfio-pci. ScanDevices stores the results in device order, which AccessOf relies on.
std::unique_ptr<PCIAccess>
ChooseAccess(const access_places& places, const sysfs_device& device)
{
	std::string driver = SysfsBoundDriver(places.root, device);
	if (IsSupportedChip(device.info.vendor_id, device.info.device_id) && driver == kVFIODriver)
		return std::make_unique<VFIOAccess>(*places.vfio, device);
	if (IsSupportedChip(device.info.vendor_id, device.info.device_id) && driver == kModuleDriver)
		return std::make_unique<NodeAccess>(places.root, device, *places.explainer,
											*places.nodeCalls, places.devFolder, places.procRoot);
	return std::make_unique<SysfsAccess>(places.root, device, *places.explainer, places.procRoot,
										 places.vfio->Folder());
}
