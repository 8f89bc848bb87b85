// One simulated PCI device: its identity, its 256-byte configuration space with the
// power-management bytes, and the storage behind its base register 0.
#ifndef SIM_DEVICE_H
#define SIM_DEVICE_H

#include <vector>

#include "PCI.h"
#include "SimCard.h"
#include "Types.h"

class SAA713xSimDevice {
public:
	explicit SAA713xSimDevice(const sim_pci_device& description);

	const sim_pci_device&
	Description() const
	{
		return fDescription;
	}
	void FillInfo(pci_info* info) const;
	bool At(uint8 bus, uint8 device, uint8 function) const;

	// Configuration space, size 1, 2 or 4 bytes, little-endian. False when the access does
	// not fit. Writes change only the power-state bits of bytes 0x44 and 0x47.
	bool ReadConfig(uint32 offset, uint32 size, uint32* value) const;
	bool WriteConfig(uint32 offset, uint32 size, uint32 value);
	uint8 ConfigByte(uint32 offset) const;
	void SetConfigByte(uint32 offset, uint8 value);
	bool InD3() const;

	// The page-aligned physical range that covers base register 0.
	uint64 WindowPagesStart() const;
	uint64 WindowPagesEnd() const;

	// Plain storage of base register 0; offset + width / 8 lies inside it.
	bool Fits(int64 offset, int width) const;
	uint32 Load(uint32 offset, int width) const;
	void Store(uint32 offset, int width, uint32 value);

private:
	void PutConfig(uint32 offset, uint32 size, uint32 value);

	sim_pci_device fDescription;
	uint8 fConfig[256];
	std::vector<uint8> fWindow;
};

#endif // SIM_DEVICE_H
