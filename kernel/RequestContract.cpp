// The shared checks of the request contract.
#include "kernel/RequestContract.h"

#include <algorithm>
#include <cstring>

#include "platform/KernelKit.h"

namespace {

// Judges a request by its argument block and fixed limits, without touching a device. Control runs
// CheckRequestBlock before casting the buffer, and the handlers then check the fields they use.
// The helpers keep no state, so their answers depend on their arguments alone.
const uint32 kSupportedVendorID = 0x1131;
const uint16 kSupportedDeviceIDs[] = {0x7130, 0x7133, 0x7134, 0x7135};

} // namespace


status_t
CheckRequestBlock(uint32 op, const void* buffer, size_t length)
{
	size_t size = 0;
	switch (op) {
	case DRIVER_GET_PCI_INFO:
		size = sizeof(pci_info_args);
		break;
	case DRIVER_GET_PCI_CONFIG:
	case DRIVER_SET_PCI_CONFIG:
		size = sizeof(pci_config_args);
		break;
	case DRIVER_MAP_MEMORY:
	case DRIVER_UNMAP_MEMORY:
	case DRIVER_LOCK_MEMORY:
	case DRIVER_UNLOCK_MEMORY:
	case DRIVER_GET_PHYSICAL_ADDRESS:
		size = sizeof(memory_args);
		break;
	default:
		return B_BAD_VALUE;
	}
	return buffer != nullptr && length >= size ? B_OK : B_BAD_VALUE;
}


status_t
CheckInfoRequest(const pci_info_args& args)
{
	return args.info != nullptr ? B_OK : B_BAD_VALUE;
}


status_t
CheckConfigAccess(const pci_config_args& args)
{
	if (args.size != 1 && args.size != 2 && args.size != 4)
		return B_BAD_VALUE;
	// The end may equal the limit: offset 252 with size 4 ends at 256 and passes, while 254 with
	// size 4 ends at 258 and fails.
	return static_cast<uint32>(args.offset) + args.size <= kConfigSpaceSize ? B_OK : B_BAD_VALUE;
}


bool
IsSupportedChip(uint16 vendorID, uint16 deviceID)
{
	return vendorID == kSupportedVendorID &&
		   std::find(std::begin(kSupportedDeviceIDs), std::end(kSupportedDeviceIDs), deviceID) !=
			   std::end(kSupportedDeviceIDs);
}


status_t
CheckMapRequest(const memory_args& args)
{
	if (args.name == nullptr || args.size == 0 || args.physical_address % B_PAGE_SIZE != 0)
		return B_BAD_VALUE;
	return (args.protection & (B_READ_AREA | B_WRITE_AREA)) != 0 ? B_OK : B_BAD_VALUE;
}


uint64
MappedLength(const memory_args& args)
{
	return PageEnd(args.size);
}


bool
MapFitsBaseRegister(uint64 start, uint64 length, uint32 address, uint32 size, uint8 flags)
{
	if (size == 0 || length == 0 || (flags & PCI_address_space) != 0)
		return false;
	// Adding in 64 bits keeps a register that ends at 4 GiB from wrapping to 0. With 4096-byte
	// pages, 0x400 bytes at 0xFEBFF800 grant 0xFEBFF000 up to 0xFEC00000.
	return start >= PageStart(address) &&
		   start + length <= PageEnd(static_cast<uint64>(address) + size);
}


status_t
CheckUnmapRequest(const memory_args& args)
{
	return args.name != nullptr ? B_OK : B_BAD_VALUE;
}


status_t
CheckLockRequest(const memory_args& args)
{
	return args.virtual_address != nullptr && args.size != 0 ? B_OK : B_BAD_VALUE;
}


status_t
CheckPhysicalAddressRequest(const memory_args& args)
{
	return args.virtual_address != nullptr ? B_OK : B_BAD_VALUE;
}


std::string
AreaName(const char* name)
{
	// The name must be non-null, which the map and unmap checks ensure. Names that differ only
	// past the limit become the same key.
	return std::string(name, strnlen(name, B_OS_NAME_LENGTH - 1));
}
