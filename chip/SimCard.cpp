// The simulated card: building it from PCI functions and their chips, the bus side's accesses
// to configuration spaces and register windows, and the card's time.
#include "chip/SimCard.h"

#include <algorithm>
#include <ctime>
#include <iterator>

#include "chip/SimChip.h"
#include "chip/SimDevice.h"
#include "chip/SimInternal.h"
#include "chip/SimLog.h"
#include "chip/SimReception.h"
#include "chip/SimRegisters.h"
#include "platform/FormattedText.h"
#include "platform/KernelKit.h"

namespace {

const uint64 kDefaultBar0 = 0xF7000000;      // the first device's base register 0
// Default slots count up from here by device index: index 0 gives slot 37, which is 37 / 32 = bus
// 1 and 37 % 32 = device 5; index 27 gives slot 64, which is 02:00.0.
const uint32 kDefaultFirstSlot = 1 * 32 + 5; // 01:05.0; a slot is a bus's device number
const uint32 kDevicesPerBus = 32;
const uint32 kFunctionsPerDevice = 8;
const uint32 kBuses = 256;
const uint32 kMaxBarSize = 0x1000000;
// One past the last 32-bit address, held in 64 bits so that an end of exactly 4 GiB can be
// compared without wrapping to 0.
const uint64 kAddressSpaceEnd = 0x100000000ull;


// Packs a position into one number that sorts in bus order: 01:05.0 gives (1 * 32 + 5) * 8 + 0 =
// 296, 01:05.1 gives 297 and 02:00.0 gives 512. Keys are distinct only while device is below 32
// and function below 8.
uint32
PositionKey(const sim_pci_device& device)
{
	return (static_cast<uint32>(device.bus) * kDevicesPerBus + device.device) *
			   kFunctionsPerDevice +
		   device.function;
}

} // namespace


bool
SimIsSAA713x(const sim_pci_device& device)
{
	return device.vendor_id == kSimChipVendor &&
		   std::find(std::begin(kSimChipDevices), std::end(kSimChipDevices), device.device_id) !=
			   std::end(kSimChipDevices);
}


// #pragma mark - Construction


SAA713xSimCard::SAA713xSimCard() : fFirstChip(-1), fVirtualTime(false), fVirtualClock(0) {}


// Defined here and not in the header, where the device and chip classes are only declared:
// destroying their unique_ptrs needs the complete types.
SAA713xSimCard::~SAA713xSimCard() {}


int
SAA713xSimCard::AddPCIDevice(const sim_pci_device& device, std::string* error)
{
	std::lock_guard<std::mutex> guard(fLock);
	int index = static_cast<int>(fDevices.size());
	// PlaceDevice fills in the defaults on this copy, so the caller's description stays as it was.
	// On failure nothing has been recorded, and the same index goes to the next device added.
	sim_pci_device added = device;
	std::string why;
	if (!PlaceDevice(&added, index, &why)) {
		if (error != nullptr)
			*error = why;
		return -1;
	}
	fDevices.emplace_back(new SAA713xSimDevice(added));
	// Only the first SAA713x function takes over the chip that earlier kSimChip settings built.
	// Other devices get a chip when one is first needed, in ChipOf.
	if (fFirstChip < 0 && SimIsSAA713x(added)) {
		fFirstChip = index;
		if (fPendingChip != nullptr)
			fDevices.back()->SetChip(std::move(fPendingChip));
	}
	return index;
}


void
SAA713xSimCard::KeepOnlyDevice(int index)
{
	std::lock_guard<std::mutex> guard(fLock);
	std::vector<std::unique_ptr<SAA713xSimDevice>> kept;
	// An index out of range moves nothing, and the swap then leaves the card without devices.
	if (index >= 0 && index < static_cast<int>(fDevices.size()))
		kept.push_back(std::move(fDevices[index]));
	fDevices.swap(kept);
	// The devices kept have new indexes: their positions, pages and the first chip are taken
	// anew.
	fPositions.clear();
	// Both maps must be empty before PlaceDevice runs again, or the kept device would collide with
	// its own old entries.
	fWindowPages.clear();
	// Stays -1 when the kept device is no SAA713x; kSimChip settings then go to the pending chip
	// again.
	fFirstChip = -1;
	for (size_t i = 0; i < fDevices.size(); i++) {
		sim_pci_device placed = fDevices[i]->Description();
		std::string error;
		PlaceDevice(&placed, static_cast<int>(i), &error);
		if (fFirstChip < 0 && SimIsSAA713x(placed))
			fFirstChip = static_cast<int>(i);
	}
}


// Fills in the default position and base register, and checks them against the devices
// before: a position each, base registers in pages of their own (windows are mapped in whole
// pages, so a mapping of one would reach the other device). Sets and maps keep the checks of
// many devices at n log n.
bool
SAA713xSimCard::PlaceDevice(sim_pci_device* device, int index, std::string* error)
{
	if (!device->has_position) {
		uint32 slot = kDefaultFirstSlot + static_cast<uint32>(index);
		// There are 256 * 32 = 8192 slots, so index 8155 (37 + 8155 = 8192) is the first without a
		// default. Its bus number would be 256, which the cast to uint8 below would turn into bus
		// 0.
		if (slot >= kBuses * kDevicesPerBus) {
			*error = FormattedText("no default PCI position is left for device %d (give one with "
								   "'at')",
								   index);
			return false;
		}
		device->bus = static_cast<uint8>(slot / kDevicesPerBus);
		device->device = static_cast<uint8>(slot % kDevicesPerBus);
		device->function = 0;
		device->has_position = true;
	}
	if (!device->has_bar0) {
		uint64 bar = kDefaultBar0 + static_cast<uint64>(index) * B_PAGE_SIZE;
		// Tested in 64 bits before the value is narrowed: a base past 4 GiB would otherwise be cut
		// to a low address, which the check further down could accept.
		if (bar + device->bar0_size > kAddressSpaceEnd) {
			*error = "the BAR ends beyond 4 GiB";
			return false;
		}
		device->bar0 = static_cast<uint32>(bar);
		device->has_bar0 = true;
	}
	// A base register at address 0 is one the firmware never assigned: the sysfs tree lists it
	// as unused, and no card can be driven through it.
	if (device->bar0 == 0) {
		*error = "a BAR at address 0 is not assigned";
		return false;
	}
	if (device->bar0_size == 0 || device->bar0_size > kMaxBarSize) {
		*error = FormattedText("BAR size 0x%lX is not between 1 and 0x%lX",
							   static_cast<unsigned long>(device->bar0_size),
							   static_cast<unsigned long>(kMaxBarSize));
		return false;
	}
	// A window may end exactly at the limit: base 0xFF000000 with size 0x1000000 gives
	// 0x100000000, which passes.
	if (static_cast<uint64>(device->bar0) + device->bar0_size > kAddressSpaceEnd) {
		*error = "the BAR ends beyond 4 GiB";
		return false;
	}

	uint32 position = PositionKey(*device);
	// The order check below compares with "greater", so it would let a repeat of the highest
	// position through; this lookup catches it and names the device that holds it.
	auto taken = fPositions.find(position);
	if (taken != fPositions.end()) {
		*error = "PCI position " + SimPositionText(device->bus, device->device, device->function) +
				 FormattedText(" is taken by device %d", taken->second);
		return false;
	}
	// The lines give the enumeration order, and a machine enumerates in bus order.
	if (!fPositions.empty() && fPositions.rbegin()->first > position) {
		const sim_pci_device& last = fDevices[fPositions.rbegin()->second]->Description();
		*error = "PCI position " + SimPositionText(device->bus, device->device, device->function) +
				 FormattedText(" comes before device %d's ", fPositions.rbegin()->second) +
				 SimPositionText(last.bus, last.device, last.function) +
				 " (list the devices in bus order)";
		return false;
	}

	uint64 start = PageStart(device->bar0);
	uint64 end = PageEnd(static_cast<uint64>(device->bar0) + device->bar0_size);
	// The stored page ranges exclude their end and never overlap, so only two neighbours can
	// collide: the first range starting at or after start, if it begins before end, and the one
	// before it, if it ends after start. With 0xF7000000 to 0xF7004000 held, a BAR at 0xF7002000
	// finds no later range, but the earlier one ends past 0xF7002000, so the two share pages.
	auto after = fWindowPages.lower_bound(start);
	int other = -1;
	if (after != fWindowPages.end() && after->first < end)
		other = after->second.second;
	else if (after != fWindowPages.begin() && std::prev(after)->second.first > start)
		other = std::prev(after)->second.second;
	if (other >= 0) {
		*error = FormattedText("the BAR of device %d shares a page with device %d's", index, other);
		return false;
	}
	// Recorded only once every check has passed, so a refused device leaves no trace in either
	// map.
	fPositions[position] = index;
	fWindowPages[start] = std::make_pair(end, index);
	return true;
}


bool
SAA713xSimCard::AddTuner(uint8 address, uint8 status, int device)
{
	return BuildOnChip(device,
					   [&](SAA713xSimChip& chip) { return chip.AddTuner(address, status); });
}


// The tuner must have been added before; a second call replaces the reception set by the first.
bool
SAA713xSimCard::SetTunerReception(uint8 address, const std::vector<int32>& stations,
								  bigtime_t settle, int device)
{
	return BuildOnChip(device, [&](SAA713xSimChip& chip) {
		SAA713xSimTuner* tuner = chip.Tuner(address);
		if (tuner == nullptr)
			return false;
		// The clock given to the reception is CardTime, which takes no lock. It can be asked while
		// a bus access holds fLock, and since std::mutex is not recursive, calling VirtualTime
		// there would deadlock. The captured pointer holds as long as the card lives, which cannot
		// be copied.
		tuner->SetReception(std::unique_ptr<SAA713xSimReception>(
			new SAA713xSimReception(stations, settle, [this] { return CardTime(); })));
		return true;
	});
}


bool
SAA713xSimCard::AddEEPROM(uint8 address, const std::vector<uint8>& bytes, int device)
{
	return BuildOnChip(device, [&](SAA713xSimChip& chip) {
		return chip.Bus().AddDevice(
			address, std::unique_ptr<SAA713xSimBusDevice>(new SAA713xSimEEPROM(bytes)));
	});
}


bool
SAA713xSimCard::AddBusDevice(uint8 address, int device)
{
	return BuildOnChip(device, [&](SAA713xSimChip& chip) {
		return chip.Bus().AddDevice(
			address, std::unique_ptr<SAA713xSimBusDevice>(new SAA713xSimPlainDevice));
	});
}


// For a device index that does not exist, nothing is set and nothing is reported; the same goes
// for the other settings below that take a device and return nothing.
void
SAA713xSimCard::SetGPIOScript(const std::vector<uint32>& words, bool loop, int device)
{
	BuildOnChip(device, [&](SAA713xSimChip& chip) {
		chip.GPIO().SetScript(words, loop);
		return true;
	});
}


void
SAA713xSimCard::SetBusyReads(int reads, int device)
{
	BuildOnChip(device, [&](SAA713xSimChip& chip) {
		chip.Bus().SetBusyReads(reads);
		return true;
	});
}


void
SAA713xSimCard::SetI2CClock(uint32 kHz, int device)
{
	BuildOnChip(device, [&](SAA713xSimChip& chip) {
		chip.Bus().SetI2CClock(kHz);
		return true;
	});
}


void
SAA713xSimCard::SetI2CFault(uint8 address, uint8 status, int device)
{
	BuildOnChip(device, [&](SAA713xSimChip& chip) {
		chip.Bus().SetFault(address, status & kSimI2CStatusMask);
		return true;
	});
}


void
SAA713xSimCard::QueueI2COutcomes(const std::vector<uint8>& statuses, int device)
{
	BuildOnChip(device, [&](SAA713xSimChip& chip) {
		chip.Bus().QueueOutcomes(statuses);
		return true;
	});
}


void
SAA713xSimCard::SetErrorClear(sim_error_clear mode, uint8 status, int device)
{
	BuildOnChip(device, [&](SAA713xSimChip& chip) {
		chip.Bus().SetErrorClear(mode, status);
		return true;
	});
}


void
SAA713xSimCard::SetOpenFault(int error)
{
	std::lock_guard<std::mutex> guard(fLock);
	fFaults.open = error;
}


void
SAA713xSimCard::SetFault(sim_fault fault, bool on)
{
	std::lock_guard<std::mutex> guard(fLock);
	fFaults.on[fault] = on;
}


sim_driver_faults
SAA713xSimCard::Faults() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fFaults;
}


// Switching does not reset the virtual clock: turned off and on again, it goes on from where it
// stood.
void
SAA713xSimCard::SetVirtualTime(bool on)
{
	std::lock_guard<std::mutex> guard(fLock);
	fVirtualTime = on;
}


bigtime_t
SAA713xSimCard::VirtualTime() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fVirtualClock;
}


bigtime_t
SAA713xSimCard::CardTime() const
{
	if (fVirtualTime)
		return fVirtualClock;
	const bigtime_t kMicrosecondsPerSecond = 1000000;
	const long kNanosecondsPerMicrosecond = 1000;
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	// The seconds are widened before the multiplication, which would overflow a 32-bit time_t
	// after about 35 minutes. For 12 s and 345678 ns the result is 12000345; the rest of a
	// microsecond is dropped.
	return static_cast<bigtime_t>(now.tv_sec) * kMicrosecondsPerSecond +
		   now.tv_nsec / kNanosecondsPerMicrosecond;
}


void
SAA713xSimCard::KeepLog(bool keep)
{
	std::lock_guard<std::mutex> guard(fLock);
	fLog.Keep(keep);
	if (fPendingChip != nullptr)
		fPendingChip->KeepCommands(keep);
	// Devices without a chip are passed over; NewChip gives a chip made later the log's setting of
	// that time.
	for (const std::unique_ptr<SAA713xSimDevice>& device : fDevices) {
		if (device->Chip() != nullptr)
			device->Chip()->KeepCommands(keep);
	}
}


// #pragma mark - Chips


// Every setting of a chip: under the card's lock, on the chip that building with device means
// (made when first needed); false when there is none.
bool
SAA713xSimCard::BuildOnChip(int device, const std::function<bool(SAA713xSimChip&)>& change)
{
	// The lock is held while change runs, so change must not call a method of the card that takes
	// it.
	std::lock_guard<std::mutex> guard(fLock);
	SAA713xSimChip* chip = BuildChip(device);
	return chip != nullptr && change(*chip);
}


// Unlike ResolveDevice, kSimChip never falls back to device 0 here: until an SAA713x is added, its
// settings gather in the pending chip, even when the card holds other devices.
SAA713xSimChip*
SAA713xSimCard::BuildChip(int device)
{
	if (device != kSimChip)
		return device >= 0 && device < static_cast<int>(fDevices.size()) ? &ChipOf(device)
																		 : nullptr;
	if (fFirstChip >= 0)
		return &ChipOf(fFirstChip);
	if (fPendingChip == nullptr)
		fPendingChip = NewChip();
	return fPendingChip.get();
}


// The index is not checked, so callers must pass one that exists, with fLock held.
SAA713xSimChip&
SAA713xSimCard::ChipOf(int index)
{
	SAA713xSimDevice& device = *fDevices[index];
	if (device.Chip() == nullptr)
		device.SetChip(NewChip());
	return *device.Chip();
}


// Never makes a chip, so looking at an untouched device gives null. The pending chip is seen only
// while the card has no devices, since otherwise kSimChip resolves to one of them.
const SAA713xSimChip*
SAA713xSimCard::InspectChip(int device) const
{
	int index = ResolveDevice(device);
	if (index < 0)
		return device == kSimChip ? fPendingChip.get() : nullptr;
	return fDevices[index]->Chip();
}


std::unique_ptr<SAA713xSimChip>
SAA713xSimCard::NewChip()
{
	// The chip reports its I2C messages straight to the log. This can happen with fLock held,
	// which works because the log has a lock of its own.
	std::unique_ptr<SAA713xSimChip> chip(
		new SAA713xSimChip([this](const sim_i2c_message& message) { fLog.Message(message); }));
	chip->KeepCommands(fLog.Keeps());
	return chip;
}


int
SAA713xSimCard::ResolveDevice(int device) const
{
	if (device != kSimChip)
		return device >= 0 && device < static_cast<int>(fDevices.size()) ? device : -1;
	if (fFirstChip >= 0)
		return fFirstChip;
	return fDevices.empty() ? -1 : 0;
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
	const SAA713xSimChip* chip = InspectChip(device);
	return chip != nullptr ? chip->Peek(offset, width) : 0;
}


// Makes the device's chip when it has none, where Peek would just give 0. Without a device the
// value is dropped; it does not reach the pending chip.
void
SAA713xSimCard::Poke(uint32 offset, int width, uint32 value, int device)
{
	std::lock_guard<std::mutex> guard(fLock);
	int index = ResolveDevice(device);
	if (index >= 0)
		ChipOf(index).Poke(offset, width, value);
}


std::vector<uint32>
SAA713xSimCard::WritesTo(uint32 offset, int device) const
{
	std::lock_guard<std::mutex> guard(fLock);
	// Log entries carry real device indexes, so kSimChip has to be resolved before comparing.
	// Values set with Poke are not among the results, as it logs nothing.
	int index = ResolveDevice(device);
	std::vector<uint32> values;
	for (const sim_register_access& access : fLog.RegisterAccesses()) {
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


std::vector<std::vector<uint8>>
SAA713xSimCard::TunerCommands(uint8 address, int device) const
{
	std::lock_guard<std::mutex> guard(fLock);
	const SAA713xSimChip* chip = InspectChip(device);
	const SAA713xSimTuner* tuner = chip != nullptr ? chip->Tuner(address) : nullptr;
	// The commands are copied under the lock, so writes to the tuner after this do not change what
	// the caller holds.
	return tuner != nullptr ? tuner->Commands() : std::vector<std::vector<uint8>>();
}


// #pragma mark - Platform observer


bool
SAA713xSimCard::ObserveSnooze(bigtime_t microseconds)
{
	std::lock_guard<std::mutex> guard(fLock);
	fLog.Snooze(microseconds);
	// A sleep of zero or less is logged but cannot turn the clock back. With the clock at 5000, a
	// sleep of 2000 moves it to 7000 and the caller, told true, does not sleep.
	if (fVirtualTime && microseconds > 0)
		fVirtualClock += microseconds;
	return fVirtualTime;
}


// Leaves *now untouched when it returns false, and the caller then reads the real clock.
bool
SAA713xSimCard::ObserveSystemTime(bigtime_t* now)
{
	std::lock_guard<std::mutex> guard(fLock);
	if (fVirtualTime)
		*now = fVirtualClock;
	return fVirtualTime;
}


bool
SAA713xSimCard::FailThreadCreation() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fFaults.on[SIM_FAULT_THREAD];
}


// #pragma mark - Bus side


bool
SAA713xSimCard::BusReadConfig(int device, uint32 offset, uint32 size, uint32* value) const
{
	std::lock_guard<std::mutex> guard(fLock);
	return device >= 0 && device < static_cast<int>(fDevices.size()) &&
		   fDevices[device]->ReadConfig(offset, size, value);
}


bool
SAA713xSimCard::BusWriteConfig(int device, uint32 offset, uint32 size, uint32 value)
{
	std::lock_guard<std::mutex> guard(fLock);
	return device >= 0 && device < static_cast<int>(fDevices.size()) &&
		   fDevices[device]->WriteConfig(offset, size, value);
}


uint32
SAA713xSimCard::BusReadRegister(int device, int64 offset, int width)
{
	std::lock_guard<std::mutex> guard(fLock);
	SAA713xSimChip& chip = ChipOf(device);
	// Taken before the read, whose side effects may change the chip, so that the entry describes
	// the state the access met. The device must exist; it is not checked here.
	bool bad = !chip.Knows(offset, width);
	bool undecoded = chip.InD3();
	uint32 value = chip.Read(offset, width);
	// The log keeps 32 bits of the offset, while the chip gets it signed: an access 4 bytes before
	// the base register is logged at 0xFFFFFFFC.
	fLog.Access(sim_register_access{device, static_cast<uint32>(offset), width, value, false,
									undecoded, bad});
	return value;
}


void
SAA713xSimCard::BusWriteRegister(int device, int64 offset, int width, uint32 value)
{
	std::lock_guard<std::mutex> guard(fLock);
	SAA713xSimChip& chip = ChipOf(device);
	// Logged before the write takes effect, so a message that the write causes the chip to report
	// comes after its access in the log.
	fLog.Access(sim_register_access{device, static_cast<uint32>(offset), width, value, true,
									chip.InD3(), !chip.Knows(offset, width)});
	chip.Write(offset, width, value);
}


void
SAA713xSimCard::FlushBus(int device)
{
	std::lock_guard<std::mutex> guard(fLock);
	// A device without a chip has no open message, so none is made just to be flushed.
	SAA713xSimChip* chip = fDevices[device]->Chip();
	if (chip != nullptr)
		chip->Bus().Flush();
}
