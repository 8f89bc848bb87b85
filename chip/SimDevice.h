// One simulated PCI function: its identity, its 256-byte configuration space with the
// power-management bytes, and the chip behind its base register 0, made when first needed.
#ifndef SIM_DEVICE_H
#define SIM_DEVICE_H

#include <memory>

#include "chip/SimChip.h"
#include "chip/SimRecords.h"
#include "platform/Types.h"

class SAA713xSimDevice {
public:
	explicit SAA713xSimDevice(const sim_pci_device& description);
	SAA713xSimDevice(const SAA713xSimDevice&) = delete;
	SAA713xSimDevice& operator=(const SAA713xSimDevice&) = delete;

	const sim_pci_device&
	Description() const
	{
		return fDescription;
	}

	// Configuration space, size 1, 2 or 4 bytes, little-endian. False when the access does
	// not fit. Writes change only the power-state bits of bytes 0x44 and 0x47; the power state
	// goes to the chip, and the move from D3 to D0 resets it unless byte 0x44 has
	// No_Soft_Reset (bit 3) set. SetConfigByte sets a byte as a test does: the chip takes the
	// power state, without a reset.
	bool ReadConfig(uint32 offset, uint32 size, uint32* value) const;
	bool WriteConfig(uint32 offset, uint32 size, uint32 value);
	uint8 ConfigByte(uint32 offset) const;
	void SetConfigByte(uint32 offset, uint8 value);
	bool InD3() const;

	// The chip behind base register 0, or null while none was made.
	SAA713xSimChip*
	Chip() const
	{
		return fChip.get();
	}
	void SetChip(std::unique_ptr<SAA713xSimChip> chip);

private:
	void PutConfig(uint32 offset, uint32 size, uint32 value);

	sim_pci_device fDescription;
	uint8 fConfig[256];
	std::unique_ptr<SAA713xSimChip> fChip;
};

#endif // SIM_DEVICE_H
