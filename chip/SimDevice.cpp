// A simulated PCI function: configuration space laid out as a real device's, and the chip
// behind its register window.
#include "chip/SimDevice.h"

#include <cstring>

#include "chip/SimRegisters.h"

namespace {

const int kByteBits = 8;
const uint32 kByteMask = 0xFF;

} // namespace


SAA713xSimDevice::SAA713xSimDevice(const sim_pci_device& description) : fDescription(description)
{
	// Clears the space first, so that bytes not set below read as 0.
	memset(fConfig, 0, sizeof(fConfig));
	PutConfig(kSimConfigVendor, 2, description.vendor_id);
	PutConfig(kSimConfigDevice, 2, description.device_id);
	PutConfig(kSimConfigCommand, 2, kSimCommandMemoryMaster);
	PutConfig(kSimConfigStatus, 2, kSimStatusCapabilities);
	PutConfig(kSimConfigRevision, 1, description.revision);
	PutConfig(kSimConfigClass, 1, kSimClassInterface);
	PutConfig(kSimConfigClass + 1, 1, kSimClassSub);
	PutConfig(kSimConfigClass + 2, 1, kSimClassBase);
	// The flags share the register with the address and take its low bits: 0xFD000000 with flags
	// 0x08 reads as 0xFD000008.
	PutConfig(kSimConfigBar0, 4, description.bar0 | description.bar0_flags);
	PutConfig(kSimConfigSubsystemVendor, 2, description.subsystem_vendor_id);
	PutConfig(kSimConfigSubsystem, 2, description.subsystem_id);
	PutConfig(kSimConfigCapabilities, 1, kSimConfigPMCapability);
	PutConfig(kSimConfigInterruptPin, 1, 1);
	PutConfig(kSimConfigPMCapability, 1, kSimPMCapabilityID);
	PutConfig(kSimConfigPMCapability + 2, 2, kSimPMCapabilities);
	PutConfig(kSimConfigPMControl, 1, description.power);
	PutConfig(kSimConfigPMData, 1, description.pm_data);
}


// #pragma mark - Configuration space


bool
SAA713xSimDevice::ReadConfig(uint32 offset, uint32 size, uint32* value) const
{
	if ((size != 1 && size != 2 && size != 4) || offset + size > kSimConfigSize)
		return false;
	// The lowest offset gives the lowest byte: 0x31 followed by 0x11 reads as 0x1131.
	uint32 result = 0;
	for (uint32 i = 0; i < size; i++)
		result |= static_cast<uint32>(fConfig[offset + i]) << (kByteBits * i);
	*value = result;
	return true;
}


bool
SAA713xSimDevice::WriteConfig(uint32 offset, uint32 size, uint32 value)
{
	if ((size != 1 && size != 2 && size != 4) || offset + size > kSimConfigSize)
		return false;
	// Taken before the bytes change, as the move out of D3 can only be seen by comparing the old
	// state with the new one.
	bool wasInD3 = InD3();
	for (uint32 i = 0; i < size; i++) {
		uint32 at = offset + i;
		// Writes to other bytes are ignored but still succeed, so a wider write that covers a
		// power byte changes just that one.
		if (at != kSimConfigPMControl && at != kSimConfigPMData)
			continue;
		uint8 byte = static_cast<uint8>((value >> (kByteBits * i)) & kByteMask);
		fConfig[at] = (fConfig[at] & ~kSimPMStateMask) | (byte & kSimPMStateMask);
	}
	// With no chip yet there is nothing to inform or reset; SetChip() passes on the state later.
	if (fChip == nullptr)
		return true;
	fChip->SetInD3(InD3());
	// D3hot to D0 resets the function, unless it says it keeps its state.
	bool inD0 = (fConfig[kSimConfigPMControl] & kSimPMStateMask) == kSimPMStateD0;
	if (wasInD3 && inD0 && (fConfig[kSimConfigPMControl] & kSimPMNoSoftReset) == 0)
		fChip->Reset();
	return true;
}


uint8
SAA713xSimDevice::ConfigByte(uint32 offset) const
{
	return offset < kSimConfigSize ? fConfig[offset] : 0;
}


void
SAA713xSimDevice::SetConfigByte(uint32 offset, uint8 value)
{
	if (offset >= kSimConfigSize)
		return;
	fConfig[offset] = value;
	if (fChip != nullptr)
		fChip->SetInD3(InD3());
}


bool
SAA713xSimDevice::InD3() const
{
	return (fConfig[kSimConfigPMControl] & kSimPMStateMask) == kSimPMStateD3;
}


// Stores the value lowest byte first and drops what exceeds size. It checks no bounds, so callers
// must stay inside fConfig.
void
SAA713xSimDevice::PutConfig(uint32 offset, uint32 size, uint32 value)
{
	for (uint32 i = 0; i < size; i++)
		fConfig[offset + i] = static_cast<uint8>((value >> (kByteBits * i)) & kByteMask);
}


// #pragma mark - Register window


void
SAA713xSimDevice::SetChip(std::unique_ptr<SAA713xSimChip> chip)
{
	// Takes ownership and destroys any earlier chip, so pointers from Chip() to that one become
	// invalid. The new chip must not be null. It gets its window size and the current power state
	// here, because the constructor and earlier config writes had no chip to give them to.
	fChip = std::move(chip);
	fChip->SetWindowSize(fDescription.bar0_size);
	fChip->SetInD3(InD3());
}
