// The simulated card: building it, the eight driver requests, the register window with its
// side effects, sleeps, and the log of events with its trace lines.
#include "SimCard.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>

#include "DriverInterface.h"
#include "KernelKit.h"
#include "RegisterAccess.h"
#include "RequestContract.h"
#include "SimBus.h"
#include "SimDevice.h"
#include "SimInternal.h"
#include "SimReception.h"
#include "SimRegisters.h"

namespace {

// Plays the card's machine for the code above it: driver requests arrive at Control, register
// accesses at the WindowModel of a mapping, and sleeps and clock reads at the Observe methods.
// Devices have to be added before MapMemory can grant a window, since it looks for their base
// registers. Accesses in a window go to ReadWindow or WriteWindow, which send the two I2C
// registers to the bus and the others to the device's storage. One lock guards this state: the
// entry points take it and their helpers run with it held. Requests, accesses, sleeps and I2C
// messages each have a list, and events index into them.
const uint32 kDefaultBar0 = 0xF7000000; // the first device's base register 0
const uint8 kDefaultBus = 1;
const uint8 kDefaultFirstDevice = 5;
// Field widths for the %0*lX formats: two digits a byte, eight for a 32-bit register.
const uint8 kHexDigitsOfByte = 2;
const uint8 kHexDigitsOfWord = 8;

struct errno_name {
	int value;
	const char* name;
};

// An error missing from this table has no name: sim_errno_name then gives null, and
// sim_errno_value gives 0 for a name it does not find.
const errno_name sim_errno_names[] = {
	{EPERM, "EPERM"},   {ENOENT, "ENOENT"}, {EINTR, "EINTR"},   {EIO, "EIO"},
	{ENXIO, "ENXIO"},   {EAGAIN, "EAGAIN"}, {ENOMEM, "ENOMEM"}, {EACCES, "EACCES"},
	{EBUSY, "EBUSY"},   {ENODEV, "ENODEV"}, {EINVAL, "EINVAL"}, {ENFILE, "ENFILE"},
	{EMFILE, "EMFILE"}, {EROFS, "EROFS"},
};

struct status_name {
	status_t value;
	const char* name;
};

const status_name sim_status_names[] = {
	{B_OK, "B_OK"},
	{B_ERROR, "B_ERROR"},
	{B_NO_MEMORY, "B_NO_MEMORY"},
	{B_BAD_VALUE, "B_BAD_VALUE"},
	{B_NAME_NOT_FOUND, "B_NAME_NOT_FOUND"},
};

// The order is that of the request codes, since request_text subtracts DRIVER_GET_PCI_INFO to get
// the index; a new code needs its name in the same place.
const char* const sim_request_names[] = {
	"GET_PCI_INFO", "GET_PCI_CONFIG", "SET_PCI_CONFIG", "MAP_MEMORY",
	"UNMAP_MEMORY", "LOCK_MEMORY",    "UNLOCK_MEMORY",  "GET_PHYSICAL_ADDRESS",
};


std::string
status_text(status_t status)
{
	// A status without an entry is shown as its number, as happens to B_NOT_ALLOWED from
	// SetPCIConfig and B_NAME_IN_USE from MapMemory.
	for (const status_name& entry : sim_status_names) {
		if (entry.value == status)
			return entry.name;
	}
	return sim_format("%ld", static_cast<long>(status));
}


std::string
request_text(uint32 op)
{
	if (op >= DRIVER_GET_PCI_INFO && op <= DRIVER_GET_PHYSICAL_ADDRESS)
		return sim_request_names[op - DRIVER_GET_PCI_INFO];
	return sim_format("%lu", static_cast<unsigned long>(op));
}


std::string
position_text(uint8 bus, uint8 device, uint8 function)
{
	// Bus 1, device 5, function 0 gives "01:05.0".
	return sim_format("%02X:%02X.%X", bus, device, function);
}


// Offset and width must both match, so an access at a known offset with another width finds
// nothing and is logged as bad.
const sim_register*
find_register(int64 offset, int width)
{
	for (const sim_register& entry : sim_registers) {
		if (entry.offset == offset && entry.width == width)
			return &entry;
	}
	return nullptr;
}


// ResolveDevice uses this to pick the chip out of the devices; the vendor and one of the device
// ids must both match.
bool
is_saa713x(const sim_pci_device& device)
{
	const uint16 kVendor = 0x1131;
	const uint16 kDevices[] = {0x7130, 0x7133, 0x7134, 0x7135};
	if (device.vendor_id != kVendor)
		return false;
	for (uint16 id : kDevices) {
		if (device.device_id == id)
			return true;
	}
	return false;
}

} // namespace


std::string
sim_format(const char* format, ...)
{
	// vsnprintf uses up the argument list it is given, so the measuring pass works on a copy and
	// the writing pass on the original.
	va_list arguments;
	va_start(arguments, format);
	va_list measuring;
	va_copy(measuring, arguments);
	int length = vsnprintf(nullptr, 0, format, measuring);
	va_end(measuring);
	// A negative length means that formatting failed, and the result is then an empty string.
	std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
	if (length > 0)
		vsnprintf(&text[0], text.size() + 1, format, arguments);
	va_end(arguments);
	return text;
}


const char*
sim_errno_name(int error)
{
	for (const errno_name& entry : sim_errno_names) {
		if (entry.value == error)
			return entry.name;
	}
	return nullptr;
}


int
sim_errno_value(const std::string& name)
{
	for (const errno_name& entry : sim_errno_names) {
		if (name == entry.name)
			return entry.value;
	}
	return 0;
}


// #pragma mark - Mappings


// Routes the accesses to one mapping to the card, with offsets counted from the start of
// the device's base register.
class SAA713xSimCard::WindowModel : public RegisterModel {
public:
	WindowModel(SAA713xSimCard* card, int device, volatile uint8* bar)
		: fCard(card), fDevice(device), fBar(bar)
	{}

	uint32
	ReadRegister(volatile void* address, int width) override
	{
		return fCard->ReadWindow(fDevice, Offset(address), width);
	}

	void
	WriteRegister(volatile void* address, int width, uint32 value) override
	{
		fCard->WriteWindow(fDevice, Offset(address), width, value);
	}

private:
	// The result is signed because the mapping starts at a page boundary and the base register may
	// start later: with the register at page offset 0x800, an access at page offset 0x7FC gives
	// -4.
	int64
	Offset(volatile void* address) const
	{
		return static_cast<volatile uint8*>(address) - fBar;
	}

	SAA713xSimCard* fCard;
	int fDevice;
	volatile uint8* fBar;
};


// One granted mapping. It owns the register model that is attached to its pages, so the model must
// be detached before the entry is destroyed.
struct SAA713xSimCard::mapping {
	std::string name;
	int device;
	uint8* start;
	size_t length;
	uint64 physical; // of start
	std::unique_ptr<WindowModel> model;
};


// #pragma mark - Construction


SAA713xSimCard::SAA713xSimCard()
	: fBus(new SAA713xSimBus([this](const sim_i2c_message& message) { LogI2C(message); })),
	  fGPIOLoop(false), fGPIONext(0), fOpenFault(0), fFaults{}, fVirtualTime(false),
	  fVirtualClock(0), fTrace(nullptr)
{}


SAA713xSimCard::~SAA713xSimCard()
{
	sim_forget_card(this);
	std::lock_guard<std::mutex> guard(fLock);
	// Unmapping flushes the bus, which may log a last I2C message, so the trace file is closed
	// only after it.
	UnmapAll();
	if (fTrace != nullptr)
		fclose(fTrace);
}


int
SAA713xSimCard::AddPCIDevice(const sim_pci_device& device)
{
	std::lock_guard<std::mutex> guard(fLock);
	int index = static_cast<int>(fDevices.size());
	sim_pci_device added = device;
	// A device without a position goes to bus 1, function 0, at device number 5 plus its index:
	// the third one added, with index 2, gets 01:07.0.
	if (!added.has_position) {
		added.bus = kDefaultBus;
		added.device = static_cast<uint8>(kDefaultFirstDevice + index);
		added.function = 0;
		added.has_position = true;
	}
	if (!added.has_bar0) {
		// Default windows lie one page apart so that they do not share a page: with pages of 4096
		// bytes, index 2 gets 0xF7002000.
		added.bar0 = kDefaultBar0 + static_cast<uint32>(index * B_PAGE_SIZE);
		added.has_bar0 = true;
	}
	fDevices.emplace_back(new SAA713xSimDevice(added));
	return index;
}


bool
SAA713xSimCard::AddTuner(uint8 address, uint8 status)
{
	std::lock_guard<std::mutex> guard(fLock);
	return fBus->AddTuner(address, status);
}


bool
SAA713xSimCard::SetTunerReception(uint8 address, const std::vector<int32>& stations,
								  bigtime_t settle)
{
	std::lock_guard<std::mutex> guard(fLock);
	SAA713xSimTuner* tuner = fBus->Tuner(address);
	// The tuner has to be added before its reception; false tells the caller that the address has
	// none.
	if (tuner == nullptr)
		return false;
	tuner->SetReception(std::unique_ptr<SAA713xSimReception>(
		new SAA713xSimReception(stations, settle, [this] { return CardTime(); })));
	return true;
}


bool
SAA713xSimCard::AddEEPROM(uint8 address, const std::vector<uint8>& bytes)
{
	std::lock_guard<std::mutex> guard(fLock);
	return fBus->AddDevice(address,
						   std::unique_ptr<SAA713xSimBusDevice>(new SAA713xSimEEPROM(bytes)));
}


bool
SAA713xSimCard::AddBusDevice(uint8 address)
{
	std::lock_guard<std::mutex> guard(fLock);
	return fBus->AddDevice(address,
						   std::unique_ptr<SAA713xSimBusDevice>(new SAA713xSimPlainDevice));
}


void
SAA713xSimCard::SetGPIOScript(const std::vector<uint32>& words, bool loop)
{
	std::lock_guard<std::mutex> guard(fLock);
	fGPIOScript = words;
	fGPIOLoop = loop;
	// A new script starts from its first word, wherever the old one had got to.
	fGPIONext = 0;
}


void
SAA713xSimCard::SetBusyReads(int reads)
{
	std::lock_guard<std::mutex> guard(fLock);
	fBus->SetBusyReads(reads);
}


void
SAA713xSimCard::SetI2CClock(uint32 kHz)
{
	std::lock_guard<std::mutex> guard(fLock);
	fBus->SetI2CClock(kHz);
}


void
SAA713xSimCard::SetI2CFault(uint8 address, uint8 status)
{
	std::lock_guard<std::mutex> guard(fLock);
	// Bits outside the mask are cut off, so the bus stores a fault made of status bits alone.
	fBus->SetFault(address, status & kSimI2CStatusMask);
}


void
SAA713xSimCard::QueueI2COutcomes(const std::vector<uint8>& statuses)
{
	std::lock_guard<std::mutex> guard(fLock);
	fBus->QueueOutcomes(statuses);
}


void
SAA713xSimCard::SetErrorClear(sim_error_clear mode, uint8 status)
{
	std::lock_guard<std::mutex> guard(fLock);
	fBus->SetErrorClear(mode, status);
}


void
SAA713xSimCard::SetOpenFault(int error)
{
	std::lock_guard<std::mutex> guard(fLock);
	// An errno value that Open returns from now on; 0 lets it succeed again.
	fOpenFault = error;
}


void
SAA713xSimCard::SetFault(sim_fault fault, bool on)
{
	std::lock_guard<std::mutex> guard(fLock);
	fFaults[fault] = on;
}


void
SAA713xSimCard::SetVirtualTime(bool on)
{
	std::lock_guard<std::mutex> guard(fLock);
	// The virtual clock is not reset, so it goes on from its last value when virtual time is
	// switched on again.
	fVirtualTime = on;
}


bigtime_t
SAA713xSimCard::VirtualTime() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fVirtualClock;
}


// Takes no lock, because a tuner's reception calls it from bus work that already holds fLock, and
// a std::mutex must not be locked twice by one thread.
bigtime_t
SAA713xSimCard::CardTime() const
{
	if (fVirtualTime)
		return fVirtualClock;
	const bigtime_t kMicrosecondsPerSecond = 1000000;
	const long kNanosecondsPerMicrosecond = 1000;
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	// The nanoseconds are rounded down: 2 seconds and 5000999 nanoseconds give 2005000
	// microseconds.
	return static_cast<bigtime_t>(now.tv_sec) * kMicrosecondsPerSecond +
		   now.tv_nsec / kNanosecondsPerMicrosecond;
}


bool
SAA713xSimCard::SetTraceFile(const std::string& path)
{
	FILE* trace = fopen(path.c_str(), "a");
	std::lock_guard<std::mutex> guard(fLock);
	if (fTrace != nullptr)
		fclose(fTrace);
	// If the open failed this is null, so the earlier trace ends as well and AddEvent writes
	// nothing more.
	fTrace = trace;
	return trace != nullptr;
}


// #pragma mark - Inspection


int
SAA713xSimCard::PCIDeviceCount() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return static_cast<int>(fDevices.size());
}


sim_pci_device
SAA713xSimCard::PCIDevice(int index) const
{
	std::lock_guard<std::mutex> guard(fLock);
	// An index outside the list gets a default description, not an error.
	if (index < 0 || index >= static_cast<int>(fDevices.size()))
		return sim_pci_device();
	return fDevices[index]->Description();
}


int
SAA713xSimCard::Chip() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return ResolveDevice(kSimChip);
}


uint32
SAA713xSimCard::Peek(uint32 offset, int width, int device) const
{
	std::lock_guard<std::mutex> guard(fLock);
	int index = ResolveDevice(device);
	if (index < 0 || !fDevices[index]->Fits(offset, width))
		return 0;
	// The bus holds these two registers, not the device's storage. Peeking at the status is not a
	// status read on the register side, so it uses up none of the step's busy reads, and nothing
	// is logged.
	if (offset == kSimI2CAttrStatus && width == 8)
		return fBus->PeekAttrStatus();
	if (offset == kSimI2CData && width == 8)
		return fBus->Data();
	return fDevices[index]->Load(offset, width);
}


// Stores the value without going through WriteRegister, so no access is logged and setting the
// rescan bit latches no pins. An unknown device or an offset that does not fit is ignored.
void
SAA713xSimCard::Poke(uint32 offset, int width, uint32 value, int device)
{
	std::lock_guard<std::mutex> guard(fLock);
	int index = ResolveDevice(device);
	if (index < 0 || !fDevices[index]->Fits(offset, width))
		return;
	if (offset == kSimI2CAttrStatus && width == 8)
		fBus->PokeAttrStatus(static_cast<uint8>(value));
	else if (offset == kSimI2CData && width == 8)
		fBus->SetData(static_cast<uint8>(value));
	else
		fDevices[index]->Store(offset, width, value);
}


std::vector<uint32>
SAA713xSimCard::WritesTo(uint32 offset, int device) const
{
	// Writes of any width at this offset count, bad ones included, in the order they were made. A
	// device that does not resolve gives -1, which matches no logged access.
	std::lock_guard<std::mutex> guard(fLock);
	int index = ResolveDevice(device);
	std::vector<uint32> values;
	for (const sim_register_access& access : fAccesses) {
		if (access.write && access.offset == offset && access.device == index)
			values.push_back(access.value);
	}
	return values;
}


uint8
SAA713xSimCard::ConfigByte(int device, uint32 offset) const
{
	std::lock_guard<std::mutex> guard(fLock);
	int index = ResolveDevice(device);
	return index < 0 ? 0 : fDevices[index]->ConfigByte(offset);
}


void
SAA713xSimCard::SetConfigByte(int device, uint32 offset, uint8 value)
{
	std::lock_guard<std::mutex> guard(fLock);
	int index = ResolveDevice(device);
	if (index >= 0)
		fDevices[index]->SetConfigByte(offset, value);
}


std::vector<sim_event>
SAA713xSimCard::Events() const
{
	std::lock_guard<std::mutex> guard(fLock);
	// The text is filled into this copy; the stored events keep theirs empty and hold just a kind
	// and an index.
	std::vector<sim_event> events = fEvents;
	for (sim_event& event : events)
		event.text = EventText(event);
	return events;
}


std::vector<std::string>
SAA713xSimCard::TraceLines() const
{
	std::lock_guard<std::mutex> guard(fLock);
	std::vector<std::string> lines;
	for (const sim_event& event : fEvents)
		lines.push_back(EventText(event));
	return lines;
}


std::vector<sim_driver_call>
SAA713xSimCard::DriverCalls() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fDriverCalls;
}


std::vector<sim_register_access>
SAA713xSimCard::RegisterAccesses() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fAccesses;
}


std::vector<sim_register_access>
SAA713xSimCard::BadAccesses() const
{
	std::lock_guard<std::mutex> guard(fLock);
	std::vector<sim_register_access> bad;
	for (const sim_register_access& access : fAccesses) {
		if (access.bad)
			bad.push_back(access);
	}
	return bad;
}


std::vector<bigtime_t>
SAA713xSimCard::Snoozes() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fSnoozes;
}


std::vector<sim_i2c_message>
SAA713xSimCard::I2CMessages() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fMessages;
}


std::vector<std::vector<uint8>>
SAA713xSimCard::TunerCommands(uint8 address) const
{
	std::lock_guard<std::mutex> guard(fLock);
	const SAA713xSimTuner* tuner = fBus->Tuner(address);
	return tuner != nullptr ? tuner->Commands() : std::vector<std::vector<uint8>>();
}


// The lists must be emptied together: events are indexes into the others, so an event that
// outlived its list would point past the end. Mappings, faults, registers and the virtual clock
// stay as they are.
void
SAA713xSimCard::ClearLog()
{
	std::lock_guard<std::mutex> guard(fLock);
	fEvents.clear();
	fDriverCalls.clear();
	fDriverTexts.clear();
	fAccesses.clear();
	fSnoozes.clear();
	fMessages.clear();
}


// #pragma mark - Driver requests


int
SAA713xSimCard::Open(int mode)
{
	std::lock_guard<std::mutex> guard(fLock);
	sim_driver_call call{kSimDriverOpen, fOpenFault, 0, 0, 0, 0, static_cast<uint32>(mode), 0, ""};
	// 0 has no name in the table, so a successful open is logged with "-> 0", and a fault of EBUSY
	// with "-> EBUSY".
	const char* name = sim_errno_name(fOpenFault);
	std::string result = name != nullptr ? name : sim_format("%d", fOpenFault);
	LogDriver(call, sim_format("driver open %d -> %s", mode, result.c_str()));
	return fOpenFault;
}


void
SAA713xSimCard::Close()
{
	std::lock_guard<std::mutex> guard(fLock);
	LogDriver(sim_driver_call{kSimDriverClose, B_OK, 0, 0, 0, 0, 0, 0, ""}, "driver close");
}


status_t
SAA713xSimCard::Control(uint32 op, void* buffer, size_t length)
{
	std::lock_guard<std::mutex> guard(fLock);
	// Each case returns, so just an unknown request gets past the switch; it is logged like the
	// others and refused.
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
	sim_driver_call call{op, B_BAD_VALUE, 0, 0, 0, 0, 0, 0, ""};
	LogDriver(call, "driver " + request_text(op) + " -> " + status_text(B_BAD_VALUE));
	return B_BAD_VALUE;
}


status_t
SAA713xSimCard::GetPCIInfo(void* buffer, size_t length)
{
	// The result starts as B_BAD_VALUE, so a path that returns early logs a refusal without
	// setting it; the other requests begin in the same way.
	sim_driver_call call{DRIVER_GET_PCI_INFO, B_BAD_VALUE, 0, 0, 0, 0, 0, 0, ""};
	pci_info_args* args = static_cast<pci_info_args*>(buffer);
	// The order matters: the block's address and length are checked first, and only then may
	// CheckInfoRequest look inside it.
	if (CheckRequestBlock(DRIVER_GET_PCI_INFO, buffer, length) != B_OK ||
		CheckInfoRequest(*args) != B_OK) {
		LogDriver(call, "driver GET_PCI_INFO -> B_BAD_VALUE");
		return B_BAD_VALUE;
	}

	call.index = args->index;
	call.result = B_OK;
	// An index without a device is still an answered request: the method returns B_OK and
	// args->status carries B_ERROR. With three devices, a caller counting up from 0 sees this at
	// index 3 and knows the list has ended.
	if (args->index < 0 || args->index >= static_cast<int32>(fDevices.size())) {
		args->status = call.status = B_ERROR;
		LogDriver(call, sim_format("driver GET_PCI_INFO %ld -> no device",
								   static_cast<long>(args->index)));
		return B_OK;
	}

	const SAA713xSimDevice& device = *fDevices[args->index];
	device.FillInfo(args->info);
	args->status = call.status = B_OK;
	const sim_pci_device& description = device.Description();
	LogDriver(
		call,
		sim_format(
			"driver GET_PCI_INFO %ld -> %04x:%04x at %s", static_cast<long>(args->index),
			description.vendor_id, description.device_id,
			position_text(description.bus, description.device, description.function).c_str()));
	return B_OK;
}


status_t
SAA713xSimCard::GetPCIConfig(void* buffer, size_t length)
{
	sim_driver_call call{DRIVER_GET_PCI_CONFIG, B_BAD_VALUE, 0, 0, 0, 0, 0, 0, ""};
	pci_config_args* args = static_cast<pci_config_args*>(buffer);
	if (CheckRequestBlock(DRIVER_GET_PCI_CONFIG, buffer, length) != B_OK) {
		LogDriver(call, "driver GET_PCI_CONFIG -> B_BAD_VALUE");
		return B_BAD_VALUE;
	}

	call.offset = args->offset;
	call.size = args->size;
	std::string text = sim_format("driver GET_PCI_CONFIG %s 0x%02X/%u -> ",
								  position_text(args->bus, args->device, args->function).c_str(),
								  args->offset, args->size);
	int index = FindDevice(args->bus, args->device, args->function);
	uint32 value = 0;
	// An injected fault comes before the checks and gives B_ERROR even for a good request. A bad
	// offset or size, an unknown position or a failed read keeps B_BAD_VALUE.
	if (fFaults[SIM_FAULT_CONFIG_READ])
		call.result = B_ERROR;
	else if (CheckConfigAccess(*args) == B_OK && index >= 0 &&
			 fDevices[index]->ReadConfig(args->offset, args->size, &value))
		call.result = B_OK;
	if (call.result != B_OK) {
		LogDriver(call, text + status_text(call.result));
		return call.result;
	}

	// The caller's block is written on success only, so after a failure it still holds what it
	// came with.
	args->value = call.value = value;
	// The width follows the size of the access: a 2-byte read of 0x1F is logged as 0x001F.
	LogDriver(call, text + sim_format("0x%0*lX", args->size * kHexDigitsOfByte,
									  static_cast<unsigned long>(value)));
	return B_OK;
}


status_t
SAA713xSimCard::SetPCIConfig(void* buffer, size_t length)
{
	sim_driver_call call{DRIVER_SET_PCI_CONFIG, B_BAD_VALUE, 0, 0, 0, 0, 0, 0, ""};
	pci_config_args* args = static_cast<pci_config_args*>(buffer);
	if (CheckRequestBlock(DRIVER_SET_PCI_CONFIG, buffer, length) != B_OK) {
		LogDriver(call, "driver SET_PCI_CONFIG -> B_BAD_VALUE");
		return B_BAD_VALUE;
	}

	call.offset = args->offset;
	call.size = args->size;
	call.value = args->value;
	int index = FindDevice(args->bus, args->device, args->function);
	// The order of the tests decides the status and keeps the index valid: the position must be
	// found before the chip there can be looked at, and a device of another kind is refused with
	// B_NOT_ALLOWED before anything is written.
	if (fFaults[SIM_FAULT_CONFIG_WRITE])
		call.result = B_ERROR;
	else if (CheckConfigAccess(*args) != B_OK || index < 0)
		call.result = B_BAD_VALUE;
	else if (!IsSupportedChip(fDevices[index]->Description().vendor_id,
							  fDevices[index]->Description().device_id))
		call.result = B_NOT_ALLOWED;
	else if (fDevices[index]->WriteConfig(args->offset, args->size, args->value))
		call.result = B_OK;
	LogDriver(call, sim_format("driver SET_PCI_CONFIG %s 0x%02X/%u 0x%02lX -> %s",
							   position_text(args->bus, args->device, args->function).c_str(),
							   args->offset, args->size, static_cast<unsigned long>(args->value),
							   status_text(call.result).c_str()));
	return call.result;
}


// Grants a mapping only inside the pages of one device's base register 0. The mapping covers
// those pages whole, and the address answered keeps the page offset of the address asked for.
status_t
SAA713xSimCard::MapMemory(void* buffer, size_t length)
{
	sim_driver_call call{DRIVER_MAP_MEMORY, B_BAD_VALUE, 0, 0, 0, 0, 0, 0, ""};
	memory_args* args = static_cast<memory_args*>(buffer);
	// Kept in a variable because a refused request may clear virtual_address only if the block is
	// long enough to have that field.
	bool block = CheckRequestBlock(DRIVER_MAP_MEMORY, buffer, length) == B_OK;
	if (!block || args->name == nullptr) {
		if (block)
			args->virtual_address = nullptr;
		LogDriver(call, "driver MAP_MEMORY -> B_BAD_VALUE");
		return B_BAD_VALUE;
	}

	// UnmapMemory passes its name through AreaName too, so both sides compare the same form of it.
	// That name is all it has to find a mapping by, which is why a name already in use is refused
	// below.
	call.name = AreaName(args->name);
	call.physical = args->physical_address;
	call.size = args->size;
	// Cleared before the remaining checks, so a failed request leaves no earlier address in the
	// block.
	args->virtual_address = nullptr;
	std::string text = sim_format("driver MAP_MEMORY %s 0x%08lX/0x%lX -> ", call.name.c_str(),
								  static_cast<unsigned long>(call.physical),
								  static_cast<unsigned long>(call.size));

	uint64 start = args->physical_address;
	// The lookup runs before CheckMapRequest, but its index is used in the last branch alone,
	// after the request has passed; -1 leaves the result at B_BAD_VALUE.
	int index = WindowDevice(start, start + MappedLength(*args));
	if (fFaults[SIM_FAULT_MAP])
		call.result = B_ERROR;
	else if (CheckMapRequest(*args) != B_OK)
		call.result = B_BAD_VALUE;
	else if (std::any_of(
				 fMappings.begin(), fMappings.end(),
				 [&](const std::unique_ptr<mapping>& entry) { return entry->name == call.name; }))
		call.result = B_NAME_IN_USE;
	else if (index >= 0)
		call.result = MapWindow(index, start, call.name, &args->virtual_address);
	LogDriver(call, text + status_text(call.result));
	return call.result;
}


// The device whose base register 0 lies in pages that hold [start, end), or -1.
int
SAA713xSimCard::WindowDevice(uint64 start, uint64 end) const
{
	// The first device whose pages hold the whole range wins; a range that spans the pages of two
	// devices fits neither.
	for (size_t i = 0; i < fDevices.size(); i++) {
		const sim_pci_device& device = fDevices[i]->Description();
		if (MapFitsBaseRegister(start, end - start, device.bar0, device.bar0_size,
								device.bar0_flags))
			return static_cast<int>(i);
	}
	return -1;
}


// Maps the pages of the device's base register 0 with the register model attached, and
// answers the address of the physical address start in them.
status_t
SAA713xSimCard::MapWindow(int index, uint64 start, const std::string& name, void** address)
{
	SAA713xSimDevice& device = *fDevices[index];
	std::unique_ptr<mapping> added(new mapping);
	added->name = name;
	added->device = index;
	added->physical = device.WindowPagesStart();
	added->length = device.WindowPagesEnd() - device.WindowPagesStart();
	// The pages give the mapping its addresses; the register values live in the device and the
	// bus, which the model attached below reaches.
	void* pages =
		mmap(nullptr, added->length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	// Nothing is attached or listed yet, so returning here just frees the unfinished entry.
	if (pages == MAP_FAILED)
		return B_NO_MEMORY;

	added->start = static_cast<uint8*>(pages);
	// The pages may begin before the register: with bar0 at 0xF7000800 and pages from 0xF7000000,
	// bar is 0x800 bytes after start, and the model counts its offsets from there.
	volatile uint8* bar = added->start + (device.Description().bar0 - added->physical);
	added->model.reset(new WindowModel(this, index, bar));
	// The model is attached by plain pointer. It stays valid when fMappings grows, because the
	// list moves the pointers to its entries and not the entries or their models.
	attach_register_model(added->start, added->length, added->model.get());
	*address = added->start + (start - added->physical);
	fMappings.push_back(std::move(added));
	return B_OK;
}


status_t
SAA713xSimCard::UnmapMemory(void* buffer, size_t length)
{
	sim_driver_call call{DRIVER_UNMAP_MEMORY, B_BAD_VALUE, 0, 0, 0, 0, 0, 0, ""};
	memory_args* args = static_cast<memory_args*>(buffer);
	if (CheckRequestBlock(DRIVER_UNMAP_MEMORY, buffer, length) != B_OK ||
		CheckUnmapRequest(*args) != B_OK) {
		LogDriver(call, "driver UNMAP_MEMORY -> B_BAD_VALUE");
		return B_BAD_VALUE;
	}

	call.name = AreaName(args->name);
	auto found = std::find_if(
		fMappings.begin(), fMappings.end(),
		[&](const std::unique_ptr<mapping>& entry) { return entry->name == call.name; });
	// An injected fault is reported before the name is considered, and the mapping then stays in
	// place.
	if (fFaults[SIM_FAULT_UNMAP])
		call.result = B_ERROR;
	else if (found == fMappings.end())
		call.result = B_NAME_NOT_FOUND;
	else
		call.result = B_OK;

	if (call.result == B_OK) {
		// A message still open on the bus is ended and logged first. Then the model is detached
		// while its pages exist, and the entry, which owns the model, is erased last.
		fBus->Flush();
		detach_register_model((*found)->start);
		munmap((*found)->start, (*found)->length);
		fMappings.erase(found);
	}
	LogDriver(call, "driver UNMAP_MEMORY " + call.name + " -> " + status_text(call.result));
	return call.result;
}


// Locking and unlocking have nothing to do in a simulated machine; they check their block.
status_t
SAA713xSimCard::LockMemory(uint32 op, void* buffer, size_t length)
{
	// Both requests come here, and op keeps them apart in the log. A refused block is logged with
	// size 0, because its size field may not be readable.
	sim_driver_call call{op, B_BAD_VALUE, 0, 0, 0, 0, 0, 0, ""};
	memory_args* args = static_cast<memory_args*>(buffer);
	if (CheckRequestBlock(op, buffer, length) == B_OK) {
		call.size = args->size;
		call.result = CheckLockRequest(*args);
	}
	LogDriver(call,
			  sim_format("driver %s 0x%lX -> %s", request_text(op).c_str(),
						 static_cast<unsigned long>(call.size), status_text(call.result).c_str()));
	return call.result;
}


// Translates addresses inside a mapping of a register window; other memory has no physical
// address in the simulated machine.
status_t
SAA713xSimCard::GetPhysicalAddress(void* buffer, size_t length)
{
	sim_driver_call call{DRIVER_GET_PHYSICAL_ADDRESS, B_BAD_VALUE, 0, 0, 0, 0, 0, 0, ""};
	memory_args* args = static_cast<memory_args*>(buffer);
	if (CheckRequestBlock(DRIVER_GET_PHYSICAL_ADDRESS, buffer, length) == B_OK &&
		CheckPhysicalAddressRequest(*args) == B_OK) {
		call.size = args->size;
		uint8* address = static_cast<uint8*>(args->virtual_address);
		for (const std::unique_ptr<mapping>& entry : fMappings) {
			if (address < entry->start || address >= entry->start + entry->length)
				continue;
			// The distance from the start of the mapping is added to its physical start: 0x104
			// bytes into a mapping of 0xF7000000 gives 0xF7000104.
			call.physical = static_cast<uint32>(entry->physical + (address - entry->start));
			args->physical_address = call.physical;
			call.result = B_OK;
		}
	}
	std::string answer = call.result == B_OK
							 ? sim_format("0x%08lX", static_cast<unsigned long>(call.physical))
							 : status_text(call.result);
	LogDriver(call, "driver GET_PHYSICAL_ADDRESS -> " + answer);
	return call.result;
}


// Gives the first device at that position, so of two added at the same place the later one is not
// reached; -1 when there is none.
int
SAA713xSimCard::FindDevice(uint8 bus, uint8 device, uint8 function) const
{
	for (size_t i = 0; i < fDevices.size(); i++) {
		if (fDevices[i]->At(bus, device, function))
			return static_cast<int>(i);
	}
	return -1;
}


// A plain index is checked against the list and gives -1 outside it. kSimChip gives the first
// device with a chip id that is_saa713x knows, or device 0 when there is none, and -1 when the
// list is empty.
int
SAA713xSimCard::ResolveDevice(int device) const
{
	if (device != kSimChip)
		return device >= 0 && device < static_cast<int>(fDevices.size()) ? device : -1;
	for (size_t i = 0; i < fDevices.size(); i++) {
		if (is_saa713x(fDevices[i]->Description()))
			return static_cast<int>(i);
	}
	return fDevices.empty() ? -1 : 0;
}


// The caller holds fLock. As in UnmapMemory, the flush comes first and each model is detached
// before its pages go; clearing the list then destroys the models.
void
SAA713xSimCard::UnmapAll()
{
	fBus->Flush();
	for (const std::unique_ptr<mapping>& entry : fMappings) {
		detach_register_model(entry->start);
		munmap(entry->start, entry->length);
	}
	fMappings.clear();
}


// #pragma mark - Platform observer


bool
SAA713xSimCard::ObserveSnooze(bigtime_t microseconds)
{
	std::lock_guard<std::mutex> guard(fLock);
	fSnoozes.push_back(microseconds);
	AddEvent(SIM_EVENT_SNOOZE, fSnoozes.size() - 1);
	// In virtual time a sleep of 2000 microseconds moves the clock on by 2000. One of zero or less
	// is logged but does not move it, so the clock never runs backwards. The result tells the
	// caller whether virtual time is on.
	if (fVirtualTime && microseconds > 0)
		fVirtualClock += microseconds;
	return fVirtualTime;
}


bool
SAA713xSimCard::ObserveSystemTime(bigtime_t* now)
{
	std::lock_guard<std::mutex> guard(fLock);
	// Written in virtual time only; when the result is false, the caller's variable is left alone.
	if (fVirtualTime)
		*now = fVirtualClock;
	return fVirtualTime;
}


bool
SAA713xSimCard::FailThreadCreation()
{
	std::lock_guard<std::mutex> guard(fLock);
	return fFaults[SIM_FAULT_THREAD];
}


// #pragma mark - Register window


uint32
SAA713xSimCard::ReadWindow(int device, int64 offset, int width)
{
	std::lock_guard<std::mutex> guard(fLock);
	SAA713xSimDevice& target = *fDevices[device];
	// The table is searched only for an access that fits the device. One outside it is logged as
	// bad and reads 0, and one that fits but matches no register reads plain storage.
	const sim_register* known = target.Fits(offset, width) ? find_register(offset, width) : nullptr;
	uint32 value = 0;
	if (known != nullptr)
		value = ReadRegister(target, known->offset, width);
	else if (target.Fits(offset, width))
		value = target.Load(static_cast<uint32>(offset), width);
	// A read is logged after it is done, since the entry holds the value it gave.
	LogAccess(sim_register_access{device, static_cast<uint32>(offset), width, value, false,
								  target.InD3(), known == nullptr});
	return value;
}


// An access outside the register table is logged as bad; inside the base register it still
// lands in plain storage, so that what the system does next can be followed.
void
SAA713xSimCard::WriteWindow(int device, int64 offset, int width, uint32 value)
{
	std::lock_guard<std::mutex> guard(fLock);
	SAA713xSimDevice& target = *fDevices[device];
	const sim_register* known = target.Fits(offset, width) ? find_register(offset, width) : nullptr;
	// Logged before the write takes effect: a write to the I2C status register can end a message,
	// which logs an event of its own, and this order puts the cause first.
	LogAccess(sim_register_access{device, static_cast<uint32>(offset), width, value, true,
								  target.InD3(), known == nullptr});
	if (known != nullptr)
		WriteRegister(target, known->offset, width, value);
	else if (target.Fits(offset, width))
		target.Store(static_cast<uint32>(offset), width, value);
}


uint32
SAA713xSimCard::ReadRegister(SAA713xSimDevice& device, uint32 offset, int width)
{
	// The offset is enough to tell the registers apart here, because the callers have already
	// matched the width against the table.
	if (offset == kSimI2CAttrStatus)
		return fBus->ReadAttrStatus();
	if (offset == kSimI2CData)
		return fBus->Data();
	return device.Load(offset, width);
}


void
SAA713xSimCard::WriteRegister(SAA713xSimDevice& device, uint32 offset, int width, uint32 value)
{
	if (offset == kSimI2CAttrStatus) {
		fBus->WriteAttrStatus(static_cast<uint8>(value));
		return;
	}
	if (offset == kSimI2CData) {
		fBus->SetData(static_cast<uint8>(value));
		return;
	}

	// The pins are latched when the rescan bit goes from 0 to 1. Writing 1 again does nothing
	// until a write has cleared the bit. The mode word is compared before and after the store, so
	// the test does not depend on which register was written.
	bool rescanWasSet = (device.Load(kSimGPIOMode, 32) & kSimGPIORescanBit) != 0;
	device.Store(offset, width, value);
	bool rescanIsSet = (device.Load(kSimGPIOMode, 32) & kSimGPIORescanBit) != 0;
	if (!rescanWasSet && rescanIsSet)
		Latch(device);
}


// Samples the input pins (the next word of the script) into the status word; pins that
// the mode word makes outputs keep the value written to them.
void
SAA713xSimCard::Latch(SAA713xSimDevice& device)
{
	uint32 pins = 0;
	// With two words A and B, successive latches give A, B, B, B without looping and A, B, A, B
	// with it. An empty script reads as all pins low.
	if (!fGPIOScript.empty()) {
		pins = fGPIOScript[fGPIONext];
		if (fGPIONext + 1 < fGPIOScript.size())
			fGPIONext++;
		else if (fGPIOLoop)
			fGPIONext = 0;
	}
	uint32 outputs = device.Load(kSimGPIOMode, 32) & kSimGPIOPinsMask;
	uint32 status = device.Load(kSimGPIOStatus, 32);
	// Output pins keep their old status bits and the others take the sampled ones: with outputs
	// 0x0F, status 0x35 and pins 0xC2 the word becomes 0xC5.
	device.Store(kSimGPIOStatus, 32, (status & outputs) | (pins & ~outputs));
}


// #pragma mark - Log


// Only driver events keep their line; the others, by far the most, are turned into text
// when the trace file or a caller asks for it.
void
SAA713xSimCard::LogDriver(const sim_driver_call& call, const std::string& text)
{
	// The calls and their texts grow and are cleared together, so one event index serves both
	// lists.
	fDriverCalls.push_back(call);
	fDriverTexts.push_back(text);
	AddEvent(SIM_EVENT_DRIVER, fDriverCalls.size() - 1);
}


void
SAA713xSimCard::LogAccess(const sim_register_access& access)
{
	fAccesses.push_back(access);
	AddEvent(SIM_EVENT_MMIO, fAccesses.size() - 1);
}


void
SAA713xSimCard::LogI2C(const sim_i2c_message& message)
{
	fMessages.push_back(message);
	AddEvent(SIM_EVENT_I2C, fMessages.size() - 1);
}


void
SAA713xSimCard::AddEvent(sim_event_kind kind, size_t index)
{
	// The index points into the list of the event's kind, so callers add their entry there first;
	// with a trace file open, EventText reads it right away.
	fEvents.push_back(sim_event{kind, index, std::string()});
	if (fTrace == nullptr)
		return;
	fprintf(fTrace, "%s\n", EventText(fEvents.back()).c_str());
	// Flushed after each line, so the events so far are in the file even if the process ends
	// abruptly.
	fflush(fTrace);
}


std::string
SAA713xSimCard::EventText(const sim_event& event) const
{
	switch (event.kind) {
	case SIM_EVENT_DRIVER:
		return fDriverTexts[event.index];
	case SIM_EVENT_MMIO:
		return AccessText(fAccesses[event.index]);
	case SIM_EVENT_SNOOZE:
		return sim_format("snooze %lld", static_cast<long long>(fSnoozes[event.index]));
	case SIM_EVENT_I2C:
		return MessageText(fMessages[event.index]);
	}
	// Reached only by a kind outside the four above, since each case returns.
	return std::string();
}


std::string
SAA713xSimCard::AccessText(const sim_register_access& access)
{
	// A bad access is marked BAD in place of a register name: an 8-bit write of 5 at offset 0x12
	// that matches no register gives "mmio write 0x012/8 0x05 BAD". An access made while the
	// device was in D3 ends in " D3".
	const sim_register* known = access.bad ? nullptr : find_register(access.offset, access.width);
	int digits = access.width == 8 ? kHexDigitsOfByte : kHexDigitsOfWord;
	std::string text = sim_format("mmio %s 0x%03lX/%d 0x%0*lX %s", access.write ? "write" : "read",
								  static_cast<unsigned long>(access.offset), access.width, digits,
								  static_cast<unsigned long>(access.value),
								  known != nullptr ? known->name : "BAD");
	if (access.d3)
		text += " D3";
	return text;
}


std::string
SAA713xSimCard::MessageText(const sim_i2c_message& message)
{
	// A write of the bytes 0x01 and 0xA0 to address 0x50 gives "i2c 0x50 write 01 A0".
	std::string text =
		sim_format("i2c 0x%02X %s", message.address, message.read ? "read" : "write");
	for (uint8 byte : message.bytes)
		text += sim_format(" %02X", byte);
	// A failed message ends with the name of its status, which is looked up with failure as the
	// index; kSimStatusNone means that it did not fail.
	if (message.failure != kSimStatusNone)
		text += std::string(" ") + sim_i2c_status_names[message.failure];
	return text;
}
