// The simulated SAA713x card: PCI functions with their configuration space, a chip behind each
// function's register window (its register file, its I2C bus master with the devices on its
// bus, its GPIO latch), the driver side with its injectable faults, virtual time, and the log
// of everything the system did to the card.
#ifndef SIM_CARD_H
#define SIM_CARD_H

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Types.h"

class SAA713xSimChip;
class SAA713xSimDevice;
class SAA713xSimDriverSide;
class SAA713xSimLog;
class SAA713xSimTrace;

// #pragma mark - Descriptions

// One PCI device as the card description gives it. AddPCIDevice fills what is left at its
// "automatic" value from the device's index.
struct sim_pci_device {
	uint16 vendor_id = 0x1131;
	uint16 device_id = 0x7134;
	uint16 subsystem_vendor_id = 0;
	uint16 subsystem_id = 0;
	uint8 revision = 0;
	bool has_position = false; // false: the index-th slot from 01:05.0 on, function 0
	uint8 bus = 0;
	uint8 device = 0;
	uint8 function = 0;
	bool has_bar0 = false; // false: a page-aligned address of its own per device
	uint32 bar0 = 0;       // the base register's address
	uint32 bar0_size = 0x400;
	uint8 bar0_flags = 0; // memory space, 32-bit, not prefetchable
	uint8 power = 0x00;   // configuration byte 0x44 at start
	uint8 pm_data = 0x00; // configuration byte 0x47 at start
};

// What an error status becomes when software writes the attribute NOP over it.
enum sim_error_clear {
	SIM_CLEAR_TO_IDLE,   // the chip's own behaviour
	SIM_CLEAR_TO_STATUS, // to a chosen status
	SIM_CLEAR_NEVER,     // the error stays
};

// Faults of the driver and the platform that are either on or off.
enum sim_fault {
	SIM_FAULT_MAP,          // DRIVER_MAP_MEMORY answers no address
	SIM_FAULT_UNMAP,        // DRIVER_UNMAP_MEMORY fails
	SIM_FAULT_CONFIG_READ,  // DRIVER_GET_PCI_CONFIG fails
	SIM_FAULT_CONFIG_WRITE, // DRIVER_SET_PCI_CONFIG fails
	SIM_FAULT_THREAD,       // spawn_thread fails
};

const int kSimBusStuck = -1;   // SetBusyReads: every step stays BUSY
const int kSimChip = -1;       // the chip that building and inspecting mean by default (Chip)
const int kSimStatusNone = -1; // sim_i2c_message::failure of a message that succeeded

// #pragma mark - The log

enum sim_event_kind {
	SIM_EVENT_DRIVER,
	SIM_EVENT_MMIO,
	SIM_EVENT_SNOOZE,
	SIM_EVENT_I2C,
};

// Requests of the driver log beyond the eight control requests.
const uint32 kSimDriverOpen = 1;
const uint32 kSimDriverClose = 2;

struct sim_driver_call {
	uint32 request;   // a driver_request code, kSimDriverOpen or kSimDriverClose
	status_t result;  // the answer; for open the errno value (0: opened)
	int32 index;      // DRIVER_GET_PCI_INFO: the index asked for
	int32 status;     // DRIVER_GET_PCI_INFO: the status answered
	uint32 offset;    // configuration requests: the offset
	uint32 size;      // configuration requests: bytes; memory requests: the size
	uint32 value;     // configuration requests: the value read or written; open: the mode
	uint32 physical;  // memory requests: the physical address sent or answered
	std::string name; // map and unmap: the area name
};

struct sim_register_access {
	int device;    // index of the PCI device whose window was accessed
	uint32 offset; // from the start of the base register
	int width;     // 8 or 32
	uint32 value;  // the value read or written
	bool write;
	bool undecoded; // the chip did not decode it: its function was in D3
	bool bad;       // an offset or width outside the chip's register table
};

// One message on the I2C bus, from its start step to its stop step or its failure.
struct sim_i2c_message {
	uint8 address; // the address byte as sent: bit 0 set for reads
	bool read;
	std::vector<uint8> bytes; // the data bytes moved
	int failure;              // the status that failed the message, or kSimStatusNone
};

struct sim_event {
	sim_event_kind kind;
	size_t index;     // into the list of its kind (DriverCalls, RegisterAccesses, ...)
	std::string text; // the event's trace line, without the line end
};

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

	// The card that the next opens of "/dev/video/saa713x" talk to, and whose observer
	// counts every snooze, until MakeInactive (or destruction). One card is active at most.
	void MakeActive();
	void MakeInactive();

	// #pragma mark - Building the card

	// Adds a device at the end of the enumeration order and returns its index; -1, with
	// *error set when given, for a device at a position another holds, a default position or
	// base register past its range, or a base register that shares a page with another's.
	int AddPCIDevice(const sim_pci_device& device, std::string* error = nullptr);
	// Keeps only the device that SAA713X_PCI_DEVICE names, when it is set (in domain 0).
	void ApplyDeviceSelection();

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

	// open fails with this errno value (0: open succeeds).
	void SetOpenFault(int error);
	void SetFault(sim_fault fault, bool on = true);

	// Sleeps answered at once and added to the virtual clock, instead of slept; system_time
	// then reads the virtual clock.
	void SetVirtualTime(bool on);
	bigtime_t VirtualTime() const;
	// Keeps every event in memory for the inspections below (off at first, so that a
	// program on the card runs in constant memory); the tuners then record their commands.
	void KeepLog(bool keep = true);
	// Appends each event's line to the file as well; false if it cannot be opened.
	bool SetTraceFile(const std::string& path);
	// The same with a trace writer that several cards may share.
	void SetTrace(std::shared_ptr<SAA713xSimTrace> trace);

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

	// What the log kept (see KeepLog).
	size_t EventCount() const;
	std::vector<sim_event> Events() const;
	std::vector<std::string> TraceLines() const;
	std::vector<sim_driver_call> DriverCalls() const;
	std::vector<sim_register_access> RegisterAccesses() const;
	std::vector<sim_register_access> BadAccesses() const;
	std::vector<bigtime_t> Snoozes() const;
	std::vector<sim_i2c_message> I2CMessages() const;
	// Every command (the data bytes of one write message) the tuner at address received.
	std::vector<std::vector<uint8>> TunerCommands(uint8 address = 0xC2,
												  int device = kSimChip) const;
	// Forgets the log (not the card's state).
	void ClearLog();

	// #pragma mark - Used by the simulated driver

	// What the open, close and control hooks do for this card.
	int Open(int mode);
	void Close();
	status_t Control(uint32 op, void* buffer, size_t length);
	// Platform observer calls, routed here while the card is observed.
	bool ObserveSnooze(bigtime_t microseconds);
	// Under SetVirtualTime the clock is the virtual one: *now and true.
	bool ObserveSystemTime(bigtime_t* now);
	bool FailThreadCreation();

	// #pragma mark - Used by a device server

	// Device's configuration space and register window as a PCI bus reaches them: the
	// configuration with the driver's rules for writes, the window with the chip's side effects
	// and a log entry per access. False for a configuration access that does not fit; the
	// window answers 0 outside the base register.
	bool BusReadConfig(int device, uint32 offset, uint32 size, uint32* value) const;
	bool BusWriteConfig(int device, uint32 offset, uint32 size, uint32 value);
	uint32 BusReadRegister(int device, uint32 offset, int width);
	void BusWriteRegister(int device, uint32 offset, int width, uint32 value);

private:
	class WindowModel;

	bool PlaceDevice(sim_pci_device* device, int index, std::string* error);
	// The chip that building with device means (made when first needed), or null.
	SAA713xSimChip* BuildChip(int device);
	SAA713xSimChip& ChipOf(int index);
	const SAA713xSimChip* InspectChip(int device) const;
	std::unique_ptr<SAA713xSimChip> NewChip();
	int ResolveDevice(int device) const;

	// Register window accesses, routed here by the register model of a mapping; offset is
	// counted from the start of the device's base register.
	uint32 ReadWindow(int device, int64 offset, int width);
	void WriteWindow(int device, int64 offset, int width, uint32 value);
	// Called with fLock held.
	bigtime_t CardTime() const;

	mutable std::mutex fLock;
	std::unique_ptr<SAA713xSimLog> fLog;
	std::vector<std::unique_ptr<SAA713xSimDevice>> fDevices;
	int fFirstChip; // the first SAA713x function, or -1
	// The first SAA713x chip while its device is not yet added.
	std::unique_ptr<SAA713xSimChip> fPendingChip;
	std::map<uint32, int> fPositions;                      // bus, device, function: device
	std::map<uint64, std::pair<uint64, int>> fWindowPages; // start: end and device
	std::unique_ptr<SAA713xSimDriverSide> fDriver;

	bool fVirtualTime;
	bigtime_t fVirtualClock;
};

#endif // SIM_CARD_H
