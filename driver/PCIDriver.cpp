// The driver client: the device's eight control requests and the platform's area calls.
#include "PCIDriver.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Device.h"
#include "DriverInterface.h"
#include "KernelKit.h"

enum message_stream {
	MESSAGE_TO_STDOUT,
	MESSAGE_TO_STDERR,
};

// A message of the driver client: its text, its stream and the verbosity from which the tool
// build writes it.
struct driver_message {
	const char* text;
	message_stream stream;
	int32 level;
};

// Messages at this level are written whatever the verbosity, a negative one included.
static const int32 kAlwaysWritten = 0;

// #pragma mark - The messages of the two builds

#ifndef SAA713X_ADDON_BUILD
static const driver_message kOpenFailed = {
	"PCIDriver: Failed to open the device. Reason: %s (%d).\n", MESSAGE_TO_STDOUT, 1};
static const driver_message kOpened = {">>> PCIDriver Opened.\n", MESSAGE_TO_STDOUT, 2};
static const driver_message kClosed = {"<<< PCIDriver closed.\n", MESSAGE_TO_STDOUT, 2};
static const driver_message kMapped = {">>> PCIDriver Mapped Memory: %s.\n", MESSAGE_TO_STDOUT, 2};
static const driver_message kUnmapped = {"<<< PCIDriver Unmapped Memory: %s.\n", MESSAGE_TO_STDOUT,
										 2};
static const driver_message kMapFailed = {">>> PCIDriver Failed to map memory: %s.\n",
										  MESSAGE_TO_STDERR, kAlwaysWritten};
static const driver_message kUnmapFailed = {"<<< PCIDriver Failed to unmap memory: %s.\n",
											MESSAGE_TO_STDERR, kAlwaysWritten};
#else
// The add-on build writes every message to the standard error stream, whenever its event
// happens; its open failure gives the error's text without the code.
static const driver_message kOpenFailed = {"PCIDriver: Failed to open the device. Reason: %s.\n",
										   MESSAGE_TO_STDERR, kAlwaysWritten};
static const driver_message kOpened = {">>> PCIDriver Opened.\n", MESSAGE_TO_STDERR,
									   kAlwaysWritten};
static const driver_message kClosed = {"<<< PCIDriver closed.\n", MESSAGE_TO_STDERR,
									   kAlwaysWritten};
static const driver_message kMapped = {">>> PCIDriver Mapped Memory: %s.\n", MESSAGE_TO_STDERR,
									   kAlwaysWritten};
static const driver_message kUnmapped = {"<<< PCIDriver Unmapped Memory: %s.\n", MESSAGE_TO_STDERR,
										 kAlwaysWritten};
static const driver_message kMapFailed = {">>> PCIDriver Failed to map memory: %s.\n",
										  MESSAGE_TO_STDERR, kAlwaysWritten};
static const driver_message kUnmapFailed = {"<<< PCIDriver Failed to unmap memory: %s.\n",
											MESSAGE_TO_STDERR, kAlwaysWritten};
#endif

// The device is opened for reading and writing.
static const int kOpenMode = 2;

static const uint32 kPageOffsetMask = B_PAGE_SIZE - 1;
static const uint32 kAreaProtection = B_READ_AREA | B_WRITE_AREA;


static uint32
round_to_pages(uint32 size)
{
	return (size + kPageOffsetMask) & ~kPageOffsetMask;
}


// #pragma mark - Construction


#ifndef SAA713X_ADDON_BUILD
PCIDriver::PCIDriver(int32 verbosity) : fFD(-1), fVerbosity(verbosity) {}
#else
PCIDriver::PCIDriver() : fFD(-1) {}
#endif


PCIDriver::~PCIDriver()
{
	CloseDriver();
}


bool
PCIDriver::OpenDriver()
{
	fFD = device_open(SAA713X_DEVICE_PATH, kOpenMode);
	if (fFD < 0) {
		int error = errno;
		Report(&kOpenFailed, strerror(error), error);
		return false;
	}

	Report(&kOpened);
	return true;
}


void
PCIDriver::CloseDriver()
{
	if (fFD < 0)
		return;

	device_close(fFD);
	fFD = -1;
	Report(&kClosed);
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
config_args(pci_position bus, pci_position device, pci_position function, int32 offset, int32 size,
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
	pci_config_args args = config_args(bus, device, function, offset, size, 0);
	if (Control(DRIVER_GET_PCI_CONFIG, &args, sizeof(args)) < 0)
		return 0;

	return args.value;
}


int32
PCIDriver::SetPCIConfig(pci_position bus, pci_position device, pci_position function, int32 offset,
						int32 size, int32 value)
{
	pci_config_args args =
		config_args(bus, device, function, offset, size, static_cast<uint32>(value));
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
	args.size = round_to_pages(size + pageOffset);
	args.address_spec = B_ANY_KERNEL_ADDRESS;
	args.protection = kAreaProtection;
	args.virtual_address = nullptr;
	if (Control(DRIVER_MAP_MEMORY, &args, sizeof(args)) < 0)
		args.virtual_address = nullptr;

	if (args.virtual_address == nullptr) {
		Report(&kMapFailed, name);
		return nullptr;
	}

	Report(&kMapped, name);
	return static_cast<uint8*>(args.virtual_address) + pageOffset;
}


void
PCIDriver::UnmapMemory(const char* name)
{
	memory_args args;
	args.name = name;
	if (Control(DRIVER_UNMAP_MEMORY, &args, sizeof(args)) != B_OK) {
		Report(&kUnmapFailed, name);
		return;
	}

	Report(&kUnmapped, name);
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
		create_area(name, &address, B_ANY_KERNEL_ADDRESS, round_to_pages(static_cast<uint32>(size)),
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
PCIDriver::Report(const driver_message* message, ...) const
{
#ifndef SAA713X_ADDON_BUILD
	if (message->level != kAlwaysWritten && fVerbosity < message->level)
		return;
#endif

	va_list args;
	va_start(args, message);
	vfprintf(message->stream == MESSAGE_TO_STDERR ? stderr : stdout, message->text, args);
	va_end(args);
}
