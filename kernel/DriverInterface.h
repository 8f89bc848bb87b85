// The interface between the driver client and the kernel driver that publishes the card's
// device: the device path, the eight request codes and their argument blocks. This header is
// the only one that both sides include. What each request accepts and refuses, and with which
// status, is written down in RequestContract.md; RequestContract.h holds the checks that both
// kernel stand-ins share. It is C as well: the kernel module (module/) and the guest's test
// programs include it.
#ifndef KERNEL_DRIVER_INTERFACE_H
#define KERNEL_DRIVER_INTERFACE_H

#include <linux/ioctl.h>

#include "platform/PCI.h"
#include "platform/Types.h"

#ifdef __KERNEL__
#include <linux/stddef.h>
// The blocks' pointers point into the caller's memory.
#define SAA713X_USER __user
#else
#define SAA713X_USER
#endif

#define SAA713X_DEVICE_PATH "/dev/video/saa713x"

enum driver_request {
	DRIVER_GET_PCI_INFO = 10000,
	DRIVER_GET_PCI_CONFIG = 10001,
	DRIVER_SET_PCI_CONFIG = 10002,
	DRIVER_MAP_MEMORY = 10003,
	DRIVER_UNMAP_MEMORY = 10004,
	DRIVER_LOCK_MEMORY = 10005,
	DRIVER_UNLOCK_MEMORY = 10006,
	DRIVER_GET_PHYSICAL_ADDRESS = 10007,
};

// The blocks are laid out naturally; where pointers are 32 bits each one is 24 bytes long,
// with the fields at the offsets the driver expects. Requests pass the block's real size.

struct pci_info_args {
	int32 index;                        // in: device index, counted from 0
	struct pci_info SAA713X_USER* info; // in: the record the driver fills
	int32 status;                       // out: 0 when a device exists at index and info was filled
	uint8 unused[12];                   // not set
};

struct pci_config_args {
	uint8 bus;        // in
	uint8 device;     // in
	uint8 function;   // in
	uint8 size;       // in: bytes to access
	uint8 offset;     // in: configuration-space offset
	uint8 unused1[3]; // not set
	uint32 value;     // out for DRIVER_GET_PCI_CONFIG, in for DRIVER_SET_PCI_CONFIG
	uint8 unused2[12];
};

struct memory_args {
	const char SAA713X_USER* name; // map, unmap: the area name
	uint32 physical_address;       // map: page-aligned start; physical address: the answer
	uint32 size;                   // map: multiple of 4096; lock, unlock, physical address: size
	uint32 address_spec;           // map: B_ANY_KERNEL_ADDRESS
	uint32 protection;             // map: B_READ_AREA | B_WRITE_AREA
	void SAA713X_USER* virtual_address; // lock, unlock, physical address: the address; map:
										// the answer
};

#ifdef __cplusplus
#define SAA713X_STATIC_ASSERT static_assert
#else
#define SAA713X_STATIC_ASSERT _Static_assert
#endif

SAA713X_STATIC_ASSERT(sizeof(void*) != 4 || sizeof(struct pci_info_args) == 24,
					  "24-byte pci_info_args");
SAA713X_STATIC_ASSERT(sizeof(struct pci_config_args) == 24, "24-byte pci_config_args");
SAA713X_STATIC_ASSERT(offsetof(struct pci_config_args, value) == 8, "value at offset 8");
SAA713X_STATIC_ASSERT(sizeof(void*) != 4 || sizeof(struct memory_args) == 24,
					  "24-byte memory_args");
SAA713X_STATIC_ASSERT(sizeof(void*) != 4 || offsetof(struct memory_args, virtual_address) == 20,
					  "virtual_address at offset 20");

// The kernel module's ioctl command of request op: read and write (_IOWR) of the request's
// block, numbered from DRIVER_GET_PCI_INFO. An op outside the eight gives the number 255, which
// the module does not know.
#define SAA713X_IOC_TYPE 0xE7
#define SAA713X_IOC_NR(op)                                                                         \
	((op) >= DRIVER_GET_PCI_INFO && (op) <= DRIVER_GET_PHYSICAL_ADDRESS ? (op)-DRIVER_GET_PCI_INFO \
																		: _IOC_NRMASK)
#define SAA713X_BLOCK_SIZE(op)                                                                     \
	((op) == DRIVER_GET_PCI_INFO ? sizeof(struct pci_info_args)                                    \
	 : (op) == DRIVER_GET_PCI_CONFIG || (op) == DRIVER_SET_PCI_CONFIG                              \
		 ? sizeof(struct pci_config_args)                                                          \
		 : sizeof(struct memory_args))
#define SAA713X_IOC(op)                                                                            \
	_IOC(_IOC_READ | _IOC_WRITE, SAA713X_IOC_TYPE, SAA713X_IOC_NR(op), SAA713X_BLOCK_SIZE(op))

#ifndef __cplusplus
// What KernelKit.h gives the C++ side for these blocks: the address_spec value, the
// protection bits of DRIVER_MAP_MEMORY and the length of a name with its NUL.
enum {
	B_ANY_KERNEL_ADDRESS = 4,
	B_READ_AREA = 1,
	B_WRITE_AREA = 2,
	B_OS_NAME_LENGTH = 32,
};
#endif

#endif // KERNEL_DRIVER_INTERFACE_H
