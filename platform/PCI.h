// The platform's PCI device record, as the kernel driver fills it for DRIVER_GET_PCI_INFO.
#ifndef PLATFORM_PCI_H
#define PLATFORM_PCI_H

#include "platform/Types.h"

#ifdef __cplusplus
// Flag bits of a base register, as the low bits of a PCI base address register hold them.
const uint8 PCI_address_space = 0x01;        // set: I/O space, clear: memory space
const uint8 PCI_address_type_mask = 0x06;    // memory base registers: the address type
const uint8 PCI_address_type_64 = 0x04;      //   64-bit address
const uint8 PCI_address_prefetchable = 0x08; // memory base registers: prefetchable

const int kPCIBaseRegisterCount = 6;
#else
// C (the kernel module, the guest's programs) takes the flag bits from the PCI headers it has.
enum { kPCIBaseRegisterCount = 6 };
#endif

struct pci_info {
	uint16 vendor_id;
	uint16 device_id;
	uint8 bus;
	uint8 device;
	uint8 function;
	uint8 revision;
	uint8 class_api;
	uint8 class_sub;
	uint8 class_base;
	uint8 header_type;
	union {
		// Header type 0: an ordinary device.
		struct {
			uint32 base_registers[kPCIBaseRegisterCount];
			uint32 base_register_sizes[kPCIBaseRegisterCount];
			uint8 base_register_flags[kPCIBaseRegisterCount];
			uint16 subsystem_id;
			uint16 subsystem_vendor_id;
		} h0;
	} u;
};

#endif // PLATFORM_PCI_H
