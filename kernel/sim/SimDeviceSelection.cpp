/*
 * Narrows a card's devices to the one SelectDevice picks from their bus positions, whose order
 * makes the chosen index the card's own device index.
 */
#include "kernel/sim/SimDeviceSelection.h"

#include <vector>

#include "chip/SimCard.h"
#include "kernel/DeviceSelection.h"


void
SelectSimDevice(SAA713xSimCard& card)
{
	std::vector<sysfs_pci_address> positions;
	for (int i = 0; i < card.PCIDeviceCount(); i++) {
		sim_pci_device device = card.PCIDevice(i);
		positions.push_back(sysfs_pci_address{0, device.bus, device.device, device.function});
	}
	int chosen = SelectDevice(positions);
	if (chosen != kSelectAll)
		card.KeepOnlyDevice(chosen);
}
