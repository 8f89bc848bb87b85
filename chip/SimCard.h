// The simulated SAA713x card as hardware: PCI functions with their configuration space, a chip
// behind each function's register window (its register file, its I2C bus master with the devices
// on its bus, its GPIO latch), the faults it is described with, its time, and the log of
// everything done to it. It answers no driver request: a kernel stand-in's driver side does
// that through the bus side below, as a device server does for a virtual machine.
#ifndef SIM_CARD_H
#define SIM_CARD_H

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chip/SimLog.h"
#include "chip/SimRecords.h"
#include "platform/Types.h"

class SAA713xSimChip;
class SAA713xSimDevice;
class SAA713xSimTrace;

// #pragma mark - The card

class SAA713xSimCard {
public:
	// An empty card: no PCI devices, nothing on the bus, no faults.
	SAA713xSimCard();
	SAA713xSimCard(const SAA713xSimCard&) = delete;
	SAA713xSimCard& operator=(const SAA713xSimCard&) = delete;
	~SAA713xSimCard();

	// The built-in default card: one SAA7134, a tuner at 0xC2 (status 0x46), a plain
	// device at 0x86, a 256-byte EEPROM at 0xA0, a GPIO script that presses remote keys.
	static std::unique_ptr<SAA713xSimCard> CreateDefault();
	// A card from description text. On a bad line, null and *error set to
	// "FILE:LINE: what is wrong" with fileName as FILE.
	static std::unique_ptr<SAA713xSimCard> Parse(const std::string& text,
												 const std::string& fileName, std::string* error);
	// Parse, on the contents of a file, which must be a regular file of at most 1 MiB;
	// anything else gives "FILE: reason" (the system's reason, or what is wrong with it).
	static std::unique_ptr<SAA713xSimCard> Load(const std::string& fileName, std::string* error);

	// #pragma mark - Building the card

	// Adds a device at the end of the enumeration order and returns its index; -1, with
	// *error set when given, for a device at a position another holds, a default position or
	// base register past its range, or a base register that shares a page with another's.
	int AddPCIDevice(const sim_pci_device& device, std::string* error = nullptr);
	// Keeps only the device at index, which then has index 0; none for an index out of range.
	void KeepOnlyDevice(int index);

	// The settings below go to a device's chip. kSimChip means the first SAA713x chip, also
	// before its device is added.

	// Bus devices, at an 8-bit address with bit 0 clear. False for an odd or taken address.
	bool AddTuner(uint8 address, uint8 status = 0x46, int device = kSimChip);
	bool AddEEPROM(uint8 address, const std::vector<uint8>& bytes, // missing bytes: 0xFF
				   int device = kSimChip);
	bool AddBusDevice(uint8 address, int device = kSimChip); // acknowledges, reads 0xFF
	// The tuner at address receives these stations (kHz) and settles for settle microseconds
	// after each command, in the card's time: virtual under SetVirtualTime, else real. False
	// when there is no tuner at address.
	bool SetTunerReception(uint8 address, const std::vector<int32>& stations, bigtime_t settle,
						   int device = kSimChip);

	// The input pins at successive latches; the last word repeats, or the script loops.
	void SetGPIOScript(const std::vector<uint32>& words, bool loop, int device = kSimChip);
	// Status reads that give BUSY after each byte step (default 1), or kSimBusStuck.
	void SetBusyReads(int reads, int device = kSimChip);
	// Steps read BUSY for the real time their bits take on a bus of kHz, instead of a number
	// of reads (a stuck bus stays stuck); 0 goes back to counting reads. Real time also under
	// SetVirtualTime, whose instant sleeps then let a bounded poll give up before a step ends.
	void SetI2CClock(uint32 kHz, int device = kSimChip);
	// Steps of messages to address end in status. An even address matches both directions,
	// an odd one only reads.
	void SetI2CFault(uint8 address, uint8 status, int device = kSimChip);
	// The next byte steps end in these statuses, in order, whatever the bus holds.
	void QueueI2COutcomes(const std::vector<uint8>& statuses, int device = kSimChip);
	void SetErrorClear(sim_error_clear mode, uint8 status = 0, int device = kSimChip);

	// The faults a driver side serving the card injects into its requests, and the platform
	// into thread creation: open fails with this errno value (0: open succeeds), and the
	// faults that are on or off.
	void SetOpenFault(int error);
	void SetFault(sim_fault fault, bool on = true);
	sim_driver_faults Faults() const;

	// Sleeps answered at once and added to the virtual clock, instead of slept; system_time
	// then reads the virtual clock.
	void SetVirtualTime(bool on);
	bigtime_t VirtualTime() const;
	// Keeps every event in memory for the log's inspections (off at first, so that a program
	// on the card runs in constant memory); the tuners then record their commands.
	void KeepLog(bool keep = true);

	// #pragma mark - Inspecting the card

	int PCIDeviceCount() const;
	sim_pci_device PCIDevice(int index) const; // defaults for an index out of range
	// The device the register accessors mean by kSimChip: the first device with vendor
	// 0x1131 and device id 0x7130, 0x7133, 0x7134 or 0x7135, else device 0.
	int Chip() const;

	// Register window, by offset from the start of the base register; no log entry.
	uint32 Peek(uint32 offset, int width, int device = kSimChip) const;
	void Poke(uint32 offset, int width, uint32 value, int device = kSimChip);
	// The values written at offset (any width), in order.
	std::vector<uint32> WritesTo(uint32 offset, int device = kSimChip) const;

	uint8 ConfigByte(int device, uint32 offset) const;
	void SetConfigByte(int device, uint32 offset, uint8 value);

	// Every command (the data bytes of one write message) the tuner at address received.
	std::vector<std::vector<uint8>> TunerCommands(uint8 address = 0xC2,
												  int device = kSimChip) const;

	// The log of everything done to the card, and its trace.
	SAA713xSimLog&
	Log()
	{
		return fLog;
	}
	const SAA713xSimLog&
	Log() const
	{
		return fLog;
	}

	// #pragma mark - Time and threads, as the platform's observer asks

	// Logs the sleep; under SetVirtualTime it is answered at once: true.
	bool ObserveSnooze(bigtime_t microseconds);
	// Under SetVirtualTime the clock is the virtual one: *now and true.
	bool ObserveSystemTime(bigtime_t* now);
	bool FailThreadCreation() const;

	// #pragma mark - The bus side

	// Device's configuration space and register window as a PCI bus reaches them: the
	// configuration with the function's own rules for writes, the window with the chip's side
	// effects and a log entry per access. False for a configuration access that does not fit
	// or a device that does not exist; the window answers 0 outside the base register, whose
	// start offset counts from (a mapping's page may begin before it).
	bool BusReadConfig(int device, uint32 offset, uint32 size, uint32* value) const;
	bool BusWriteConfig(int device, uint32 offset, uint32 size, uint32 value);
	uint32 BusReadRegister(int device, int64 offset, int width);
	void BusWriteRegister(int device, int64 offset, int width, uint32 value);
	// Ends a message that the device's bus master still has open (its window is unmapped).
	void FlushBus(int device);

private:
	bool PlaceDevice(sim_pci_device* device, int index, std::string* error);
	// The chip that building with device means (made when first needed), or null.
	SAA713xSimChip* BuildChip(int device);
	bool BuildOnChip(int device, const std::function<bool(SAA713xSimChip&)>& change);
	SAA713xSimChip& ChipOf(int index);
	const SAA713xSimChip* InspectChip(int device) const;
	std::unique_ptr<SAA713xSimChip> NewChip();
	int ResolveDevice(int device) const;
	// Called with fLock held.
	bigtime_t CardTime() const;

	// Guards the devices, their chips, the faults and the clock; the log guards itself.
	mutable std::mutex fLock;
	SAA713xSimLog fLog;
	std::vector<std::unique_ptr<SAA713xSimDevice>> fDevices;
	int fFirstChip; // the first SAA713x function, or -1
	// The first SAA713x chip while its device is not yet added.
	std::unique_ptr<SAA713xSimChip> fPendingChip;
	std::map<uint32, int> fPositions;                      // bus, device, function: device
	std::map<uint64, std::pair<uint64, int>> fWindowPages; // start: end and device
	sim_driver_faults fFaults;

	bool fVirtualTime;
	bigtime_t fVirtualClock;
};

#endif // SIM_CARD_H
