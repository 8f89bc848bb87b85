// SAA713X_PCI_DEVICE: when it is set, a kernel stand-in lists only the PCI device it names, the
// way a kernel driver's module parameter chooses one card among several.
#ifndef DEVICE_SELECTION_H
#define DEVICE_SELECTION_H

#include <string_view>
#include <utility>
#include <vector>

#include "kernel/sysfs/SysfsParsers.h"

const char* const kDeviceSelectionVariable = "SAA713X_PCI_DEVICE";

// What the variable makes of a list of devices, besides the index of the one it names.
const int kSelectAll = -1;  // unset or empty: every device
const int kSelectNone = -2; // malformed, or naming no device in the list: none

// Parses an address as lspci -D prints it ("0000:03:05.0"). Without its domain ("03:05.0")
// it is in domain 0, as lspci prints it then.
bool ParseDeviceSelection(std::string_view text, sysfs_pci_address* address);

// The variable's value; null when it is unset or empty.
const char* DeviceSelectionValue();

// The index among positions of the device that the variable names, or kSelectAll, or
// kSelectNone after a "saa713x:" line on the standard error stream that says why.
int SelectDevice(const std::vector<sysfs_pci_address>& positions);

// Leaves in devices only what the variable selects; positionOf gives a device's address.
template <typename Device, typename PositionOf>
void
ApplyDeviceSelection(std::vector<Device>* devices, PositionOf positionOf)
{
	std::vector<sysfs_pci_address> positions;
	for (const Device& device : *devices)
		positions.push_back(positionOf(device));

	int chosen = SelectDevice(positions);
	if (chosen == kSelectAll)
		return;
	std::vector<Device> selected;
	if (chosen != kSelectNone)
		selected.push_back(std::move((*devices)[chosen]));
	devices->swap(selected);
}

#endif // DEVICE_SELECTION_H
