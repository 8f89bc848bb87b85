// Test support for the sysfs stand-in: its control requests sent as the driver client sends
// them, each argument block filled in one place, and the answers taken back out of it.
#ifndef SYSFS_REQUESTS_H
#define SYSFS_REQUESTS_H

#include <cstring>
#include <string>

#include "kernel/DriverInterface.h"
#include "kernel/hardware/SAA713x_HardwareDriver.h"
#include "platform/KernelKit.h"

inline status_t
GetInfo(SAA713xHardwareDriver& driver, int32 index, pci_info* info, int32* status)
{
	pci_info_args args;
	memset(&args, 0, sizeof(args));
	args.index = index;
	args.info = info;
	status_t result = driver.Control(DRIVER_GET_PCI_INFO, &args, sizeof(args));
	*status = args.status;
	return result;
}


// A configuration read or write of the bytes at offset: value goes out in the block and is
// taken back from it.
inline status_t
ConfigRequest(SAA713xHardwareDriver& driver, uint32 request, uint8 bus, uint8 device,
			  uint8 function, uint8 offset, uint8 size, uint32* value)
{
	pci_config_args args;
	memset(&args, 0, sizeof(args));
	args.bus = bus;
	args.device = device;
	args.function = function;
	args.offset = offset;
	args.size = size;
	args.value = *value;
	status_t result = driver.Control(request, &args, sizeof(args));
	*value = args.value;
	return result;
}


inline status_t
ReadConfig(SAA713xHardwareDriver& driver, uint8 bus, uint8 device, uint8 function, uint8 offset,
		   uint8 size, uint32* value)
{
	*value = 0;
	return ConfigRequest(driver, DRIVER_GET_PCI_CONFIG, bus, device, function, offset, size, value);
}


inline status_t
WriteConfig(SAA713xHardwareDriver& driver, uint8 bus, uint8 device, uint8 function, uint8 offset,
			uint8 size, uint32 value)
{
	return ConfigRequest(driver, DRIVER_SET_PCI_CONFIG, bus, device, function, offset, size,
						 &value);
}


// The block's address starts as a non-null mark, so that a refused mapping must clear it.
inline status_t
Map(SAA713xHardwareDriver& driver, const char* name, uint32 physical, uint32 size, void** address)
{
	memory_args args;
	memset(&args, 0, sizeof(args));
	args.name = name;
	args.physical_address = physical;
	args.size = size;
	args.address_spec = B_ANY_KERNEL_ADDRESS;
	args.protection = B_READ_AREA | B_WRITE_AREA;
	args.virtual_address = reinterpret_cast<void*>(0x1);
	status_t result = driver.Control(DRIVER_MAP_MEMORY, &args, sizeof(args));
	*address = args.virtual_address;
	return result;
}


inline status_t
Unmap(SAA713xHardwareDriver& driver, const char* name)
{
	memory_args args;
	memset(&args, 0, sizeof(args));
	args.name = name;
	return driver.Control(DRIVER_UNMAP_MEMORY, &args, sizeof(args));
}


// A lock, unlock or physical-address request; the block's physical address starts as a mark.
inline status_t
MemoryRequest(SAA713xHardwareDriver& driver, uint32 op, void* address, uint32 size,
			  uint32* physical = nullptr)
{
	memory_args args;
	memset(&args, 0, sizeof(args));
	args.virtual_address = address;
	args.size = size;
	args.physical_address = 0xDEADBEEF;
	status_t result = driver.Control(op, &args, sizeof(args));
	if (physical != nullptr)
		*physical = args.physical_address;
	return result;
}

#endif // SYSFS_REQUESTS_H
