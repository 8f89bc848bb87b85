// The checks of the request contract that both kernel stand-ins share: whatever can be told
// from a request's argument block alone, before a stand-in looks at its devices. The whole
// contract, request by request, is written down in RequestContract.md next to this header.
#ifndef KERNEL_REQUEST_CONTRACT_H
#define KERNEL_REQUEST_CONTRACT_H

#include <string>

#include "kernel/DriverInterface.h"
#include "platform/KernelKit.h"

// The configuration space the requests reach: the 256 bytes of a conventional PCI function.
const uint32 kConfigSpaceSize = 256;

// B_OK when buffer holds at least the argument block of request op (a longer block is
// accepted); B_BAD_VALUE for a null buffer, a shorter block or an unknown request.
status_t CheckRequestBlock(uint32 op, const void* buffer, size_t length);

// DRIVER_GET_PCI_INFO: the record to fill must be given.
status_t CheckInfoRequest(const pci_info_args& args);

// Both configuration requests: 1, 2 or 4 bytes, all of them inside the configuration space.
status_t CheckConfigAccess(const pci_config_args& args);

// Configuration writes are granted for the supported SAA713x chips only.
bool IsSupportedChip(uint16 vendorID, uint16 deviceID);

// DRIVER_MAP_MEMORY: a name, a page-aligned start, a size, read or write access.
status_t CheckMapRequest(const memory_args& args);

// The pages a granted mapping covers: the request's size rounded up to whole pages.
uint64 MappedLength(const memory_args& args);

// Whether length bytes from start lie inside the pages that hold a memory base register (a
// register smaller than a page grants the page it lies in, never the page after it).
bool MapFitsBaseRegister(uint64 start, uint64 length, uint32 address, uint32 size, uint8 flags);

// DRIVER_UNMAP_MEMORY: a name.
status_t CheckUnmapRequest(const memory_args& args);

// DRIVER_LOCK_MEMORY and DRIVER_UNLOCK_MEMORY: an address and a size.
status_t CheckLockRequest(const memory_args& args);

// DRIVER_GET_PHYSICAL_ADDRESS: an address.
status_t CheckPhysicalAddressRequest(const memory_args& args);

// The name under which a mapping is kept and looked up: its first B_OS_NAME_LENGTH - 1 bytes,
// as the platform keeps area names.
std::string AreaName(const char* name);

#endif // KERNEL_REQUEST_CONTRACT_H
