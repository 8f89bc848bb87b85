// The driver side of the simulated card: the open and close hooks and the eight control
// requests as a kernel driver answers them from the card's PCI functions, the mappings of
// register windows it granted, and the faults the card is described with. It reaches the card
// only through the card's bus side, as a kernel reaches a device.
#ifndef SIM_DRIVER_SIDE_H
#define SIM_DRIVER_SIDE_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Types.h"

class SAA713xSimCard;

class SAA713xSimDriverSide {
public:
	// The card must outlive the driver side.
	explicit SAA713xSimDriverSide(SAA713xSimCard& card);
	SAA713xSimDriverSide(const SAA713xSimDriverSide&) = delete;
	SAA713xSimDriverSide& operator=(const SAA713xSimDriverSide&) = delete;
	// Takes every mapping away.
	~SAA713xSimDriverSide();

	SAA713xSimCard&
	Card() const
	{
		return fCard;
	}

	// The errno value of the open (0: opened).
	int Open(int mode);
	void Close();
	status_t Control(uint32 op, void* buffer, size_t length);

private:
	class WindowModel;
	struct mapping;

	status_t GetPCIInfo(void* buffer, size_t length);
	status_t GetPCIConfig(void* buffer, size_t length);
	status_t SetPCIConfig(void* buffer, size_t length);
	status_t MapMemory(void* buffer, size_t length);
	int WindowDevice(uint64 start, uint64 end) const;
	status_t MapWindow(int index, uint64 start, const std::string& name, void** address);
	status_t UnmapMemory(void* buffer, size_t length);
	void Unmap(std::vector<std::unique_ptr<mapping>>::iterator entry);
	status_t LockMemory(uint32 op, void* buffer, size_t length);
	status_t GetPhysicalAddress(void* buffer, size_t length);
	int FindDevice(uint8 bus, uint8 device, uint8 function) const;

	SAA713xSimCard& fCard;
	// One request at a time; register accesses through a mapping go to the card without it.
	std::mutex fLock;
	std::vector<std::unique_ptr<mapping>> fMappings;
};

#endif // SIM_DRIVER_SIDE_H
