// The driver client: opens the card's kernel driver, wraps its eight control requests and
// offers the platform's area calls for memory of the caller's own.
#ifndef PCI_DRIVER_H
#define PCI_DRIVER_H

#include <cstdio>

#include "driver/BuildNamespace.h"
#include "platform/PCI.h"
#include "platform/Types.h"

// The request block of the driver interface, shared by both builds.
struct memory_args;

SAA713X_BUILD_NAMESPACE_BEGIN

// The reduced PCI device record that GetPCIInfo fills.
struct PCIInfo {
	uint16 vendor_id;
	uint16 device_id;
	uint16 subsystem_vendor_id;
	uint16 subsystem_id;
	uint8 bus;
	uint8 device;
	uint8 function;
	uint8 revision;
	uint32 base_registers[kPCIBaseRegisterCount];
	uint32 base_register_sizes[kPCIBaseRegisterCount];
	uint8 base_register_flags[kPCIBaseRegisterCount];
};

#ifndef SAA713X_ADDON_BUILD
typedef uint8 pci_position; // bus, device and function numbers
#else
typedef int8 pci_position; // the add-on build passes them signed; the bytes sent are the same
#endif

class PCIDriver {
public:
#ifndef SAA713X_ADDON_BUILD
	// verbosity 0 (the card's): only map and unmap failures; 1: also the open failure; 2 or
	// more: also the opened, closed, mapped and unmapped notes.
	explicit PCIDriver(int32 verbosity = 0);
#else
	PCIDriver();
#endif
	virtual ~PCIDriver();

	bool OpenDriver();
	void CloseDriver();

	bool GetPCIInfo(int32 index, PCIInfo* info);
	// The value read; 0 when the request fails, which a read of 0 cannot be told from.
	uint32 GetPCIConfig(pci_position bus, pci_position device, pci_position function, int32 offset,
						int32 size);
	// The same read with its outcome: B_OK and *value set, or the failed request's status and
	// *value untouched.
	status_t ReadPCIConfig(pci_position bus, pci_position device, pci_position function,
						   int32 offset, int32 size, uint32* value);
	int32 SetPCIConfig(pci_position bus, pci_position device, pci_position function, int32 offset,
					   int32 size, int32 value);

	void* MapMemory(const char* name, uint32 physicalAddress, uint32 size);
	void UnmapMemory(const char* name);
	int32 LockMemory(void* address, int32 size);
	int32 UnlockMemory(void* address, int32 size);
	uint32 GetPhysicalAddress(void* address, int32 size);

	void* AllocMemory(const char* name, int32 size);
	status_t FreeMemory(const char* name);

private:
	// The client owns its open descriptor: a copy would close it twice.
	PCIDriver(const PCIDriver&) = delete;
	PCIDriver& operator=(const PCIDriver&) = delete;

	// The events the client writes a message for; each build decides where each one goes.
	enum driver_event {
		EVENT_OPEN_FAILED,
		EVENT_OPENED,
		EVENT_CLOSED,
		EVENT_MAPPED,
		EVENT_UNMAPPED,
		EVENT_MAP_FAILED,
		EVENT_UNMAP_FAILED,
	};

	status_t Control(uint32 request, void* block, size_t length);
	status_t MemoryRequest(uint32 request, void* address, int32 size, memory_args& args);
	void ReportOpenFailure(int error) const;
	// The stream of an event's message, or null when the message is not written.
	FILE* MessageStream(driver_event event) const;
	void Report(driver_event event, const char* format, ...) const
		__attribute__((format(printf, 3, 4)));

private:
	int32 fFD;
#ifndef SAA713X_ADDON_BUILD
	int32 fVerbosity;
#endif
};

SAA713X_BUILD_NAMESPACE_END

#endif // PCI_DRIVER_H
