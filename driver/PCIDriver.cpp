// The driver client, shared by both builds: the device's eight control requests and the
// platform's area calls. The constructor, the open failure's text and the stream of each
// message are in the build's own file.
#include "driver/PCIDriver.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "kernel/DriverInterface.h"
#include "platform/Device.h"
#include "platform/KernelKit.h"

SAA713X_BUILD_NAMESPACE_BEGIN

// The device is opened for reading and writing.
static const int kOpenMode = O_RDWR;

static const uint32 kPageOffsetMask = B_PAGE_SIZE - 1;
static const uint32 kAreaProtection = B_READ_AREA | B_WRITE_AREA;


static uint32
RoundToPages(uint32 size)
{
	return (size + kPageOffsetMask) & ~kPageOffsetMask;
}


// #pragma mark - Construction


PCIDriver::~PCIDriver()
{
	CloseDriver();
}


bool
PCIDriver::OpenDriver()
{
	fFD = device_open(SAA713X_DEVICE_PATH, kOpenMode);
	if (fFD < 0) {
		ReportOpenFailure(errno);
		return false;
	}

	Report(EVENT_OPENED, ">>> PCIDriver Opened.\n");
	return true;
}


void
PCIDriver::CloseDriver()
{
	if (fFD < 0)
		return;

	device_close(fFD);
	fFD = -1;
	Report(EVENT_CLOSED, "<<< PCIDriver closed.\n");
}


// #pragma mark - PCI requests


bool
PCIDriver::GetPCIInfo(int32 index, PCIInfo* info)
{
	pci_info record = {};
	pci_info_args args;
	args.index = index;
	args.info = &record;
	args.status = -1;
	if (Control(DRIVER_GET_PCI_INFO, &args, sizeof(args)) < 0)
		args.status = -1;

	info->vendor_id = record.vendor_id;
	info->device_id = record.device_id;
	info->subsystem_vendor_id = record.u.h0.subsystem_vendor_id;
	info->subsystem_id = record.u.h0.subsystem_id;
	info->bus = record.bus;
	info->device = record.device;
	info->function = record.function;
	info->revision = record.revision;
	memcpy(info->base_registers, record.u.h0.base_registers, sizeof(info->base_registers));
	memcpy(info->base_register_sizes, record.u.h0.base_register_sizes,
		   sizeof(info->base_register_sizes));
	memcpy(info->base_register_flags, record.u.h0.base_register_flags,
		   sizeof(info->base_register_flags));

	return args.status == 0;
}


// The block of a configuration request; offset and size are narrowed to their low 8 bits.
static pci_config_args
ConfigArgs(pci_position bus, pci_position device, pci_position function, int32 offset, int32 size,
		   uint32 value)
{
	pci_config_args args;
	args.bus = static_cast<uint8>(bus);
	args.device = static_cast<uint8>(device);
	args.function = static_cast<uint8>(function);
	args.size = static_cast<uint8>(size);
	args.offset = static_cast<uint8>(offset);
	args.value = value;
	return args;
}


uint32
PCIDriver::GetPCIConfig(pci_position bus, pci_position device, pci_position function, int32 offset,
						int32 size)
{
	uint32 value = 0;
	ReadPCIConfig(bus, device, function, offset, size, &value);
	return value;
}


status_t
PCIDriver::ReadPCIConfig(pci_position bus, pci_position device, pci_position function, int32 offset,
						 int32 size, uint32* value)
{
	pci_config_args args = ConfigArgs(bus, device, function, offset, size, 0);
	status_t result = Control(DRIVER_GET_PCI_CONFIG, &args, sizeof(args));
	if (result < 0)
		return result;

	*value = args.value;
	return B_OK;
}


int32
PCIDriver::SetPCIConfig(pci_position bus, pci_position device, pci_position function, int32 offset,
						int32 size, int32 value)
{
	pci_config_args args =
		ConfigArgs(bus, device, function, offset, size, static_cast<uint32>(value));
	return Control(DRIVER_SET_PCI_CONFIG, &args, sizeof(args));
}


// #pragma mark - Memory requests


void*
PCIDriver::MapMemory(const char* name, uint32 physicalAddress, uint32 size)
{
	// The driver maps whole pages; the caller gets the address of its first byte.
	uint32 pageOffset = physicalAddress & kPageOffsetMask;

	memory_args args;
	args.name = name;
	args.physical_address = physicalAddress & ~kPageOffsetMask;
	args.size = RoundToPages(size + pageOffset);
	args.address_spec = B_ANY_KERNEL_ADDRESS;
	args.protection = kAreaProtection;
	args.virtual_address = nullptr;
	if (Control(DRIVER_MAP_MEMORY, &args, sizeof(args)) < 0)
		args.virtual_address = nullptr;

	if (args.virtual_address == nullptr) {
		Report(EVENT_MAP_FAILED, ">>> PCIDriver Failed to map memory: %s.\n", name);
		return nullptr;
	}

	Report(EVENT_MAPPED, ">>> PCIDriver Mapped Memory: %s.\n", name);
	return static_cast<uint8*>(args.virtual_address) + pageOffset;
}


void
PCIDriver::UnmapMemory(const char* name)
{
	memory_args args;
	args.name = name;
	if (Control(DRIVER_UNMAP_MEMORY, &args, sizeof(args)) != B_OK) {
		Report(EVENT_UNMAP_FAILED, "<<< PCIDriver Failed to unmap memory: %s.\n", name);
		return;
	}

	Report(EVENT_UNMAPPED, "<<< PCIDriver Unmapped Memory: %s.\n", name);
}


int32
PCIDriver::LockMemory(void* address, int32 size)
{
	memory_args args;
	return MemoryRequest(DRIVER_LOCK_MEMORY, address, size, args);
}


int32
PCIDriver::UnlockMemory(void* address, int32 size)
{
	memory_args args;
	return MemoryRequest(DRIVER_UNLOCK_MEMORY, address, size, args);
}


uint32
PCIDriver::GetPhysicalAddress(void* address, int32 size)
{
	memory_args args;
	args.physical_address = 0;
	if (MemoryRequest(DRIVER_GET_PHYSICAL_ADDRESS, address, size, args) < 0)
		return 0;

	return args.physical_address;
}


// The lock, unlock and physical-address requests: the caller's address and size in args.
status_t
PCIDriver::MemoryRequest(uint32 request, void* address, int32 size, memory_args& args)
{
	args.virtual_address = address;
	args.size = static_cast<uint32>(size);
	return Control(request, &args, sizeof(args));
}


// #pragma mark - Areas of the caller's own


void*
PCIDriver::AllocMemory(const char* name, int32 size)
{
	// A negative size would wrap to a huge one and round to a tiny area.
	if (size < 0)
		return nullptr;

	void* address = nullptr;
	area_id area =
		create_area(name, &address, B_ANY_KERNEL_ADDRESS, RoundToPages(static_cast<uint32>(size)),
					B_CONTIGUOUS, kAreaProtection);
	if (area < 0)
		return nullptr;

	return address;
}


status_t
PCIDriver::FreeMemory(const char* name)
{
	area_id area = find_area(name);
	if (area < 0)
		return area;

	return delete_area(area);
}


// #pragma mark - Private


status_t
PCIDriver::Control(uint32 request, void* block, size_t length)
{
	return device_control(fFD, request, block, length);
}


void
PCIDriver::Report(driver_event event, const char* format, ...) const
{
	FILE* stream = MessageStream(event);
	if (stream == nullptr)
		return;

	va_list args;
	va_start(args, format);
	vfprintf(stream, format, args);
	va_end(args);
}

SAA713X_BUILD_NAMESPACE_END
