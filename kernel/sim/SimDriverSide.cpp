// The driver side of the simulated card: the eight requests, checked and answered from the
// PCI functions, with the mappings they grant and the faults injected into them.
#include "kernel/sim/SimDriverSide.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "chip/SimCard.h"
#include "chip/SimInternal.h"
#include "chip/SimLog.h"
#include "chip/SimRegisters.h"
#include "kernel/DriverInterface.h"
#include "kernel/RequestContract.h"
#include "platform/FormattedText.h"
#include "platform/KernelKit.h"
#include "platform/RegisterAccess.h"

namespace {

// Gives the zero-padded width of a logged configuration value: a 2-byte read of 0x7 is printed as
// 0x0007.
const uint8 kHexDigitsOfByte = 2;

struct status_name {
	status_t value;
	const char* name;
};

// A status without an entry here is logged as its decimal number.
const status_name sim_status_names[] = {
	{B_OK, "B_OK"},
	{B_ERROR, "B_ERROR"},
	{B_NO_MEMORY, "B_NO_MEMORY"},
	{B_BAD_VALUE, "B_BAD_VALUE"},
	{B_NAME_NOT_FOUND, "B_NAME_NOT_FOUND"},
};

// Indexed by a request's distance from DRIVER_GET_PCI_INFO, so the order must follow the request
// codes.
const char* const sim_request_names[] = {
	"GET_PCI_INFO", "GET_PCI_CONFIG", "SET_PCI_CONFIG", "MAP_MEMORY",
	"UNMAP_MEMORY", "LOCK_MEMORY",    "UNLOCK_MEMORY",  "GET_PHYSICAL_ADDRESS",
};


std::string
StatusText(status_t status)
{
	for (const status_name& entry : sim_status_names) {
		if (entry.value == status)
			return entry.name;
	}
	return FormattedText("%ld", static_cast<long>(status));
}


std::string
RequestText(uint32 op)
{
	if (op >= DRIVER_GET_PCI_INFO && op <= DRIVER_GET_PHYSICAL_ADDRESS)
		return sim_request_names[op - DRIVER_GET_PCI_INFO];
	return FormattedText("%lu", static_cast<unsigned long>(op));
}


// A call of request answered result; the request's other fields are set by name.
sim_driver_call
DriverCall(uint32 request, status_t result = B_BAD_VALUE)
{
	// B_BAD_VALUE as the default lets a handler refuse by leaving the result alone, as
	// GetPhysicalAddress does when no mapping holds the address.
	sim_driver_call call;
	call.request = request;
	call.result = result;
	return call;
}


void
FillInfo(const sim_pci_device& device, pci_info* info)
{
	// Cleared first, so that the fields not set below, such as the other base registers, read as
	// zero.
	memset(info, 0, sizeof(*info));
	info->vendor_id = device.vendor_id;
	info->device_id = device.device_id;
	info->bus = device.bus;
	info->device = device.device;
	info->function = device.function;
	info->revision = device.revision;
	info->class_api = kSimClassInterface;
	info->class_sub = kSimClassSub;
	info->class_base = kSimClassBase;
	info->header_type = 0;
	info->u.h0.base_registers[0] = device.bar0;
	info->u.h0.base_register_sizes[0] = device.bar0_size;
	info->u.h0.base_register_flags[0] = device.bar0_flags;
	info->u.h0.subsystem_id = device.subsystem_id;
	info->u.h0.subsystem_vendor_id = device.subsystem_vendor_id;
}

} // namespace


// #pragma mark - Register window


// Routes the accesses to one mapping to the card's bus side, with offsets counted from the start
// of the device's base register.
class SAA713xSimDriverSide::WindowModel : public RegisterModel {
public:
	WindowModel(SAA713xSimCard& card, int device, volatile uint8* bar)
		: fCard(card), fDevice(device), fBar(bar)
	{}

	uint32
	ReadRegister(volatile void* address, int width) override
	{
		return fCard.BusReadRegister(fDevice, Offset(address), width);
	}

	void
	WriteRegister(volatile void* address, int width, uint32 value) override
	{
		fCard.BusWriteRegister(fDevice, Offset(address), width, value);
	}

private:
	int64
	Offset(volatile void* address) const
	{
		// Negative for an address in the first page below an unaligned base register: with bar at
		// 0x800 in the mapping, an access at 0x10 gives 0x10 - 0x800 = -0x7F0. Hence the signed
		// type.
		return static_cast<volatile uint8*>(address) - fBar;
	}

	SAA713xSimCard& fCard;
	int fDevice;
	volatile uint8* fBar;
};


// #pragma mark - Driver requests


struct SAA713xSimDriverSide::mapping {
	// Unique among the mappings, since MapMemory refuses a name already there; UnmapMemory finds
	// its entry by it.
	std::string name;
	int device;
	uint8* start;
	size_t length;
	uint64 physical; // of start
	// The platform is handed a bare pointer to this model, so it must stay until Unmap has
	// detached it.
	std::unique_ptr<RegisterModel> model;
};


SAA713xSimDriverSide::SAA713xSimDriverSide(SAA713xSimCard& card) : fCard(card) {}


SAA713xSimDriverSide::~SAA713xSimDriverSide()
{
	std::lock_guard<std::mutex> guard(fLock);
	// Each Unmap erases its entry, so the loop ends; it also reaches the card, which therefore has
	// to outlive this object.
	while (!fMappings.empty())
		Unmap(fMappings.end() - 1);
}


int
SAA713xSimDriverSide::Open(int mode)
{
	std::lock_guard<std::mutex> guard(fLock);
	int error = fCard.Faults().open;
	sim_driver_call call = DriverCall(kSimDriverOpen, error);
	call.value = static_cast<uint32>(mode);
	const char* name = SimErrnoName(error);
	std::string result = name != nullptr ? name : FormattedText("%d", error);
	fCard.Log().Driver(call, FormattedText("driver open %d -> %s", mode, result.c_str()));
	return error;
}


void
SAA713xSimDriverSide::Close()
{
	std::lock_guard<std::mutex> guard(fLock);
	// Mappings are left as they are; those not unmapped by request go with the driver side.
	fCard.Log().Driver(DriverCall(kSimDriverClose, B_OK), "driver close");
}


status_t
SAA713xSimDriverSide::Control(uint32 op, void* buffer, size_t length)
{
	// Held for the whole request. The handlers and helpers below take no lock themselves, and must
	// not, as std::mutex cannot be locked twice by one thread.
	std::lock_guard<std::mutex> guard(fLock);
	switch (op) {
	case DRIVER_GET_PCI_INFO:
		return GetPCIInfo(buffer, length);
	case DRIVER_GET_PCI_CONFIG:
		return GetPCIConfig(buffer, length);
	case DRIVER_SET_PCI_CONFIG:
		return SetPCIConfig(buffer, length);
	case DRIVER_MAP_MEMORY:
		return MapMemory(buffer, length);
	case DRIVER_UNMAP_MEMORY:
		return UnmapMemory(buffer, length);
	case DRIVER_LOCK_MEMORY:
	case DRIVER_UNLOCK_MEMORY:
		return LockMemory(op, buffer, length);
	case DRIVER_GET_PHYSICAL_ADDRESS:
		return GetPhysicalAddress(buffer, length);
	}
	sim_driver_call call = DriverCall(op);
	fCard.Log().Driver(call, "driver " + RequestText(op) + " -> " + StatusText(B_BAD_VALUE));
	return B_BAD_VALUE;
}


status_t
SAA713xSimDriverSide::GetPCIInfo(void* buffer, size_t length)
{
	sim_driver_call call = DriverCall(DRIVER_GET_PCI_INFO);
	pci_info_args* args = static_cast<pci_info_args*>(buffer);
	// The block check comes first and short-circuits, so args is read only once the block has
	// passed.
	if (CheckRequestBlock(DRIVER_GET_PCI_INFO, buffer, length) != B_OK ||
		CheckInfoRequest(*args) != B_OK) {
		fCard.Log().Driver(call, "driver GET_PCI_INFO -> B_BAD_VALUE");
		return B_BAD_VALUE;
	}

	call.index = args->index;
	call.result = B_OK;
	// An index past the last device is an answered request, not a refused one: Control returns
	// B_OK and the B_ERROR stands in args->status. With two devices, index 2 gets this.
	if (args->index < 0 || args->index >= fCard.PCIDeviceCount()) {
		args->status = call.status = B_ERROR;
		fCard.Log().Driver(call, FormattedText("driver GET_PCI_INFO %ld -> no device",
											   static_cast<long>(args->index)));
		return B_OK;
	}

	sim_pci_device description = fCard.PCIDevice(args->index);
	FillInfo(description, args->info);
	args->status = call.status = B_OK;
	fCard.Log().Driver(
		call,
		FormattedText(
			"driver GET_PCI_INFO %ld -> %04x:%04x at %s", static_cast<long>(args->index),
			description.vendor_id, description.device_id,
			SimPositionText(description.bus, description.device, description.function).c_str()));
	return B_OK;
}


status_t
SAA713xSimDriverSide::GetPCIConfig(void* buffer, size_t length)
{
	sim_driver_call call = DriverCall(DRIVER_GET_PCI_CONFIG);
	pci_config_args* args = static_cast<pci_config_args*>(buffer);
	if (CheckRequestBlock(DRIVER_GET_PCI_CONFIG, buffer, length) != B_OK) {
		fCard.Log().Driver(call, "driver GET_PCI_CONFIG -> B_BAD_VALUE");
		return B_BAD_VALUE;
	}

	call.offset = args->offset;
	call.size = args->size;
	std::string text = FormattedText(
		"driver GET_PCI_CONFIG %s 0x%02X/%u -> ",
		SimPositionText(args->bus, args->device, args->function).c_str(), args->offset, args->size);
	int index = FindDevice(args->bus, args->device, args->function);
	uint32 value = 0;
	// An injected fault outranks the checks, so even a malformed access gets B_ERROR. Otherwise a
	// bad access, a position without a device and a read the card declines keep the B_BAD_VALUE
	// from DriverCall.
	if (fCard.Faults().on[SIM_FAULT_CONFIG_READ])
		call.result = B_ERROR;
	else if (CheckConfigAccess(*args) == B_OK && index >= 0 &&
			 fCard.BusReadConfig(index, args->offset, args->size, &value))
		call.result = B_OK;
	if (call.result != B_OK) {
		fCard.Log().Driver(call, text + StatusText(call.result));
		return call.result;
	}

	// Written only on success; a failed read leaves the caller's value as it was.
	args->value = call.value = value;
	// The card's own line of the access, as a machine's bus access makes it in a device
	// server's trace, then the request's.
	fCard.Log().Config(sim_config_access{args->offset, args->size, value, false});
	fCard.Log().Driver(call, text + FormattedText("0x%0*lX", args->size * kHexDigitsOfByte,
												  static_cast<unsigned long>(value)));
	return B_OK;
}


status_t
SAA713xSimDriverSide::SetPCIConfig(void* buffer, size_t length)
{
	sim_driver_call call = DriverCall(DRIVER_SET_PCI_CONFIG);
	pci_config_args* args = static_cast<pci_config_args*>(buffer);
	if (CheckRequestBlock(DRIVER_SET_PCI_CONFIG, buffer, length) != B_OK) {
		fCard.Log().Driver(call, "driver SET_PCI_CONFIG -> B_BAD_VALUE");
		return B_BAD_VALUE;
	}

	call.offset = args->offset;
	call.size = args->size;
	call.value = args->value;
	int index = FindDevice(args->bus, args->device, args->function);
	// The order matters: the position must have matched before index is used to look up the chip,
	// and a chip that is not supported is refused before anything is written. A write the card
	// declines keeps DriverCall's B_BAD_VALUE.
	if (fCard.Faults().on[SIM_FAULT_CONFIG_WRITE])
		call.result = B_ERROR;
	else if (CheckConfigAccess(*args) != B_OK || index < 0)
		call.result = B_BAD_VALUE;
	else if (!IsSupportedChip(fCard.PCIDevice(index).vendor_id, fCard.PCIDevice(index).device_id))
		call.result = B_NOT_ALLOWED;
	else if (fCard.BusWriteConfig(index, args->offset, args->size, args->value))
		call.result = B_OK;
	// Only a write the card accepted gets the configuration line, and ahead of the request's own
	// line, as for a read.
	if (call.result == B_OK)
		fCard.Log().Config(sim_config_access{args->offset, args->size, args->value, true});
	fCard.Log().Driver(
		call, FormattedText("driver SET_PCI_CONFIG %s 0x%02X/%u 0x%02lX -> %s",
							SimPositionText(args->bus, args->device, args->function).c_str(),
							args->offset, args->size, static_cast<unsigned long>(args->value),
							StatusText(call.result).c_str()));
	return call.result;
}


// Grants a mapping only inside the pages of one device's base register 0. The mapping covers
// those pages whole, and the address answered is that of the page asked for within them (the
// contract admits only page-aligned addresses).
status_t
SAA713xSimDriverSide::MapMemory(void* buffer, size_t length)
{
	sim_driver_call call = DriverCall(DRIVER_MAP_MEMORY);
	memory_args* args = static_cast<memory_args*>(buffer);
	// Remembers whether the block may be written to: a missing name in a good block still clears
	// the address, while a refused block is left untouched.
	bool block = CheckRequestBlock(DRIVER_MAP_MEMORY, buffer, length) == B_OK;
	if (!block || args->name == nullptr) {
		if (block)
			args->virtual_address = nullptr;
		fCard.Log().Driver(call, "driver MAP_MEMORY -> B_BAD_VALUE");
		return B_BAD_VALUE;
	}

	call.name = AreaName(args->name);
	call.physical = args->physical_address;
	call.size = args->size;
	// Cleared ahead of the checks, so that each refusal below leaves null; MapWindow sets it only
	// once the pages exist.
	args->virtual_address = nullptr;
	std::string text = FormattedText("driver MAP_MEMORY %s 0x%08lX/0x%lX -> ", call.name.c_str(),
									 static_cast<unsigned long>(call.physical),
									 static_cast<unsigned long>(call.size));

	uint64 start = args->physical_address;
	int index = WindowDevice(start, start + MappedLength(*args));
	// The first reason that applies is answered: injected fault, broken contract, name in use. A
	// range outside the devices' windows reaches no branch and keeps B_BAD_VALUE.
	if (fCard.Faults().on[SIM_FAULT_MAP])
		call.result = B_ERROR;
	else if (CheckMapRequest(*args) != B_OK)
		call.result = B_BAD_VALUE;
	else if (std::any_of(
				 fMappings.begin(), fMappings.end(),
				 [&](const std::unique_ptr<mapping>& entry) { return entry->name == call.name; }))
		call.result = B_NAME_IN_USE;
	else if (index >= 0)
		call.result = MapWindow(index, start, call.name, &args->virtual_address);
	fCard.Log().Driver(call, text + StatusText(call.result));
	return call.result;
}


// The device whose base register 0 lies in pages that hold [start, end), or -1.
int
SAA713xSimDriverSide::WindowDevice(uint64 start, uint64 end) const
{
	for (int index = 0; index < fCard.PCIDeviceCount(); index++) {
		sim_pci_device device = fCard.PCIDevice(index);
		if (MapFitsBaseRegister(start, end - start, device.bar0, device.bar0_size,
								device.bar0_flags))
			return index;
	}
	return -1;
}


// Maps the pages of the device's base register 0 with the register model attached, and
// answers the address of the physical address start in them.
status_t
SAA713xSimDriverSide::MapWindow(int index, uint64 start, const std::string& name, void** address)
{
	sim_pci_device device = fCard.PCIDevice(index);
	std::unique_ptr<mapping> added(new mapping);
	added->name = name;
	added->device = index;
	// With 4096-byte pages, a base register at 0xFEB00800 of 0x1000 bytes gives physical
	// 0xFEB00000 and an end of 0xFEB02000, so length is 0x2000 and bar lies 0x800 into the
	// mapping. A request for 0xFEB01000 is answered with start + 0x1000.
	added->physical = PageStart(device.bar0);
	// Added in 64 bits, so a window that ends at 4 GiB gives 0x100000000 instead of wrapping to 0.
	added->length = PageEnd(static_cast<uint64>(device.bar0) + device.bar0_size) - added->physical;
	// The pages serve as an address range: the model answers accesses from the card, not from this
	// memory.
	void* pages =
		mmap(nullptr, added->length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	// Nothing is attached or listed yet, so the record simply frees itself and the caller's
	// address stays null.
	if (pages == MAP_FAILED)
		return B_NO_MEMORY;

	added->start = static_cast<uint8*>(pages);
	volatile uint8* bar = added->start + (device.bar0 - added->physical);
	added->model.reset(new WindowModel(fCard, index, bar));
	// The model's address holds after the move into fMappings, because moving the unique_ptr
	// leaves the mapping where it is.
	attach_register_model(added->start, added->length, added->model.get());
	*address = added->start + (start - added->physical);
	fMappings.push_back(std::move(added));
	return B_OK;
}


status_t
SAA713xSimDriverSide::UnmapMemory(void* buffer, size_t length)
{
	sim_driver_call call = DriverCall(DRIVER_UNMAP_MEMORY);
	memory_args* args = static_cast<memory_args*>(buffer);
	if (CheckRequestBlock(DRIVER_UNMAP_MEMORY, buffer, length) != B_OK ||
		CheckUnmapRequest(*args) != B_OK) {
		fCard.Log().Driver(call, "driver UNMAP_MEMORY -> B_BAD_VALUE");
		return B_BAD_VALUE;
	}

	call.name = AreaName(args->name);
	auto found = std::find_if(
		fMappings.begin(), fMappings.end(),
		[&](const std::unique_ptr<mapping>& entry) { return entry->name == call.name; });
	// An injected fault leaves the mapping in place, so it can still be unmapped once the fault is
	// cleared.
	if (fCard.Faults().on[SIM_FAULT_UNMAP])
		call.result = B_ERROR;
	else if (found == fMappings.end())
		call.result = B_NAME_NOT_FOUND;
	else
		call.result = B_OK;

	// Unmap erases the entry, after which found is invalid; the log line uses the name copied into
	// call.
	if (call.result == B_OK)
		Unmap(found);
	fCard.Log().Driver(call, "driver UNMAP_MEMORY " + call.name + " -> " + StatusText(call.result));
	return call.result;
}


// Locking and unlocking have nothing to do in a simulated machine; they check their block.
status_t
SAA713xSimDriverSide::LockMemory(uint32 op, void* buffer, size_t length)
{
	sim_driver_call call = DriverCall(op);
	memory_args* args = static_cast<memory_args*>(buffer);
	if (CheckRequestBlock(op, buffer, length) == B_OK) {
		call.size = args->size;
		call.result = CheckLockRequest(*args);
	}
	fCard.Log().Driver(call, FormattedText("driver %s 0x%lX -> %s", RequestText(op).c_str(),
										   static_cast<unsigned long>(call.size),
										   StatusText(call.result).c_str()));
	return call.result;
}


// Translates addresses inside a mapping of a register window; other memory has no physical
// address in the simulated machine.
status_t
SAA713xSimDriverSide::GetPhysicalAddress(void* buffer, size_t length)
{
	sim_driver_call call = DriverCall(DRIVER_GET_PHYSICAL_ADDRESS);
	memory_args* args = static_cast<memory_args*>(buffer);
	if (CheckRequestBlock(DRIVER_GET_PHYSICAL_ADDRESS, buffer, length) == B_OK &&
		CheckPhysicalAddressRequest(*args) == B_OK) {
		call.size = args->size;
		uint8* address = static_cast<uint8*>(args->virtual_address);
		for (const std::unique_ptr<mapping>& entry : fMappings) {
			// The end is exclusive. Mappings do not share addresses, as each has its own mmap, so
			// at most one entry matches and the loop needs no break.
			if (address < entry->start || address >= entry->start + entry->length)
				continue;
			// For a mapping whose physical start is 0xFEB00000, the address 0x1010 into it gives
			// 0xFEB01010.
			call.physical = static_cast<uint32>(entry->physical + (address - entry->start));
			args->physical_address = call.physical;
			call.result = B_OK;
		}
	}
	std::string answer = call.result == B_OK
							 ? FormattedText("0x%08lX", static_cast<unsigned long>(call.physical))
							 : StatusText(call.result);
	fCard.Log().Driver(call, "driver GET_PHYSICAL_ADDRESS -> " + answer);
	return call.result;
}


int
SAA713xSimDriverSide::FindDevice(uint8 bus, uint8 device, uint8 function) const
{
	for (int index = 0; index < fCard.PCIDeviceCount(); index++) {
		sim_pci_device found = fCard.PCIDevice(index);
		if (found.bus == bus && found.device == device && found.function == function)
			return index;
	}
	return -1;
}


void
SAA713xSimDriverSide::Unmap(std::vector<std::unique_ptr<mapping>>::iterator entry)
{
	// The order is binding: the bus is flushed while the mapping still stands, the model is
	// detached before its addresses go back to the system, where a later mmap could reuse them,
	// and the entry is erased last because that destroys the model and the fields read here.
	fCard.FlushBus((*entry)->device);
	detach_register_model((*entry)->start);
	munmap((*entry)->start, (*entry)->length);
	fMappings.erase(entry);
}
