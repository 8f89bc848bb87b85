// The VFIO way to a supported card bound to vfio-pci: its requests go to the card's VFIO device
// (VFIOCards.h), and saa713x-list is shown what opening the card's group meets, without opening
// the device, since that resets the card.
#ifndef VFIO_ACCESS_H
#define VFIO_ACCESS_H

#include <string>

#include "kernel/access/PCIAccess.h"
#include "kernel/sysfs/SysfsDevices.h"
#include "kernel/vfio/VFIOCards.h"

class VFIOAccess : public PCIAccess {
public:
	VFIOAccess(VFIOCards& cards, const sysfs_device& device);

	status_t ReadConfig(uint32 offset, uint32 size, uint32* value) override;
	status_t WriteConfig(uint32 offset, uint32 size, uint32 value) override;
	status_t Map(int index, const sysfs_base_register& bar, uint64 start, size_t length,
				 int protection, void** address) override;
	void Unmap(void* address, size_t length) override;
	void LetGo() override;
	void Examine(const std::string& lockdown, access_report* report) override;

private:
	VFIOCards& fCards;
	sysfs_device fDevice;
};

#endif // VFIO_ACCESS_H
