// The driver side of the simulated card: the open and close hooks and the eight control
// requests as a kernel driver answers them, the mappings of register windows it granted, and
// the faults injected into them.
#ifndef SIM_DRIVER_SIDE_H
#define SIM_DRIVER_SIDE_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RegisterAccess.h"
#include "SimRecords.h"
#include "Types.h"

class SAA713xSimDevice;
class SAA713xSimLog;

// What the driver side asks of the card for a mapping of device's base register 0 that starts
// at bar: the register model that routes its accesses to the device's chip; and, when the
// mapping goes, the end of a message the device's bus master still has open.
struct sim_window_hooks {
	std::function<std::unique_ptr<RegisterModel>(int device, volatile uint8* bar)> model;
	std::function<void(int device)> unmapped;
};

class SAA713xSimDriverSide {
public:
	SAA713xSimDriverSide(const std::vector<std::unique_ptr<SAA713xSimDevice>>& devices,
						 SAA713xSimLog& log, const sim_driver_faults& faults,
						 sim_window_hooks hooks);
	SAA713xSimDriverSide(const SAA713xSimDriverSide&) = delete;
	SAA713xSimDriverSide& operator=(const SAA713xSimDriverSide&) = delete;
	~SAA713xSimDriverSide();

	// The errno value of the open (0: opened).
	int Open(int mode);
	void Close();
	status_t Control(uint32 op, void* buffer, size_t length);
	// Takes every mapping away (the card goes).
	void UnmapAll();

private:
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

	// The devices the driver lists, in enumeration order: every PCI function of the card.
	const std::vector<std::unique_ptr<SAA713xSimDevice>>& fDevices;
	SAA713xSimLog& fLog;
	sim_window_hooks fHooks;
	std::vector<std::unique_ptr<mapping>> fMappings;
	const sim_driver_faults& fFaults;
};

#endif // SIM_DRIVER_SIDE_H
