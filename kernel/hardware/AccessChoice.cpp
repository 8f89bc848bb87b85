// The way to each PCI function.
#include "AccessChoice.h"

#include "RequestContract.h"
#include "SysfsAccess.h"
#include "VFIOAccess.h"
#include "VFIODevice.h"


std::unique_ptr<PCIAccess>
ChooseAccess(const access_places& places, const sysfs_device& device)
{
	if (IsSupportedChip(device.info.vendor_id, device.info.device_id) &&
		SysfsBoundDriver(places.root, device) == kVFIODriver)
		return std::make_unique<VFIOAccess>(*places.vfio, device);
	return std::make_unique<SysfsAccess>(places.root, device, *places.explainer, places.procRoot,
										 places.vfio->Folder());
}
