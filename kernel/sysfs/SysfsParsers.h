// Parsers for the files of Linux's PCI sysfs tree: a device folder's name, its id files and its
// resource table. Each takes the text as read and returns a result or a failure; nothing here
// touches the file system.
#ifndef SYSFS_PARSERS_H
#define SYSFS_PARSERS_H

#include <string_view>

#include "platform/PCI.h"
#include "platform/Types.h"

// Resource flags as the resource file shows them (the kernel's own resource bits).
const uint64 kResourceIO = 0x00000100;
const uint64 kResourceMemory = 0x00000200;
const uint64 kResourcePrefetchable = 0x00002000;
const uint64 kResourceMemory64 = 0x00100000;
const uint64 kResourceDisabled = 0x10000000;
const uint64 kResourceUnset = 0x20000000;

// The position of a device, as its folder under the devices folder is named
// ("0000:01:05.0": domain, bus, device, function).
struct sysfs_pci_address {
	uint32 domain;
	uint8 bus;
	uint8 device;
	uint8 function;
};

// One line of the resource file: the first and last address and the flags.
struct sysfs_resource {
	uint64 start;
	uint64 end;
	uint64 flags;
};

// A base register as the platform's device record holds it; all zero when unused.
struct sysfs_base_register {
	uint32 address;
	uint32 size;
	uint8 flags;
};

// Parses a device folder's name; false for anything else found in the devices folder.
bool ParseDeviceName(std::string_view name, sysfs_pci_address* address);

// Parses an id file ("0x1131\n"): 0x-hex, one optional line end, no larger than maximum.
bool ParseIdFile(std::string_view text, uint32 maximum, uint32* value);

// Parses the first six lines of a resource file, one base register each
// ("0x00000000f0000000 0x00000000f00003ff 0x0000000000040200").
bool ParseResourceFile(std::string_view text, sysfs_resource resources[kPCIBaseRegisterCount]);

// The record's view of a resource: unused unless it is an assigned memory or I/O range
// whose address and size fit the record's 32 bits.
sysfs_base_register DescribeBaseRegister(const sysfs_resource& resource);

// The record's order of devices: domain, bus, device, function.
bool ComesBefore(const sysfs_pci_address& first, const sysfs_pci_address& second);

// Whether two addresses name one device: the same domain, bus, device and function.
bool SamePosition(const sysfs_pci_address& first, const sysfs_pci_address& second);

#endif // SYSFS_PARSERS_H
