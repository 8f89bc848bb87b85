// The simulated SAA713x card: PCI devices with their configuration space, the register window
// with the chip's I2C bus master and GPIO latch, the devices on the I2C bus, injectable faults,
// virtual time, and the log of everything the system did to the card.
#ifndef SIM_CARD_H
#define SIM_CARD_H

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Types.h"

class SAA713xSimBus;
class SAA713xSimDevice;

// #pragma mark - Descriptions

// One PCI device as the card description gives it. AddPCIDevice fills what is left at its
// "automatic" value from the device's index.
struct sim_pci_device {
	uint16 vendor_id = 0x1131;
	uint16 device_id = 0x7134;
	uint16 subsystem_vendor_id = 0;
	uint16 subsystem_id = 0;
	uint8 revision = 0;
	bool has_position = false; // false: bus 1, device 5 + index, function 0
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
const int kSimChip = -1;       // register accessors: the chip (see SAA713xSimCard::Chip)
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
	bool d3;  // the device's configuration byte 0x44 said D3 at the time
	bool bad; // an offset or width outside the chip's register table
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
	~SAA713xSimCard();

	// The built-in default card: one SAA7134, a tuner at 0xC2 (status 0x46), a plain
	// device at 0x86, a 256-byte EEPROM at 0xA0, a GPIO script that presses remote keys.
	static std::unique_ptr<SAA713xSimCard> CreateDefault();
	// A card from description text. On a bad line, null and *error set to
	// "FILE:LINE: what is wrong" with fileName as FILE.
	static std::unique_ptr<SAA713xSimCard> Parse(const std::string& text,
												 const std::string& fileName, std::string* error);
	// Parse, on the contents of a file; an unreadable file gives "FILE:0: ...".
	static std::unique_ptr<SAA713xSimCard> Load(const std::string& fileName, std::string* error);

	// The card that the next opens of "/dev/video/saa713x" talk to, and whose observer
	// counts every snooze, until MakeInactive (or destruction). One card is active at most.
	void MakeActive();
	void MakeInactive();

	// #pragma mark - Building the card

	// Adds a device at the end of the enumeration order; returns its index.
	int AddPCIDevice(const sim_pci_device& device);
	// Bus devices, at an 8-bit address with bit 0 clear. False for an odd or taken address.
	bool AddTuner(uint8 address, uint8 status = 0x46);
	bool AddEEPROM(uint8 address, const std::vector<uint8>& bytes); // missing bytes: 0xFF
	bool AddBusDevice(uint8 address); // acknowledges everything, reads 0xFF
	// The tuner at address receives these stations (kHz) and settles for settle microseconds
	// after each command, in the card's time: virtual under SetVirtualTime, else real. False
	// when there is no tuner at address.
	bool SetTunerReception(uint8 address, const std::vector<int32>& stations, bigtime_t settle);

	// The input pins at successive latches; the last word repeats, or the script loops.
	void SetGPIOScript(const std::vector<uint32>& words, bool loop);
	// Status reads that give BUSY after each byte step (default 1), or kSimBusStuck.
	void SetBusyReads(int reads);
	// Steps read BUSY for the real time their bits take on a bus of kHz, instead of a number
	// of reads (a stuck bus stays stuck); 0 goes back to counting reads. Real time also under
	// SetVirtualTime, whose instant sleeps then let a bounded poll give up before a step ends.
	void SetI2CClock(uint32 kHz);
	// Steps of messages to address end in status. An even address matches both directions,
	// an odd one only reads.
	void SetI2CFault(uint8 address, uint8 status);
	// The next byte steps end in these statuses, in order, whatever the bus holds.
	void QueueI2COutcomes(const std::vector<uint8>& statuses);
	void SetErrorClear(sim_error_clear mode, uint8 status = 0);
	// open fails with this errno value (0: open succeeds).
	void SetOpenFault(int error);
	void SetFault(sim_fault fault, bool on = true);

	// Sleeps answered at once and added to the virtual clock, instead of slept; system_time
	// then reads the virtual clock.
	void SetVirtualTime(bool on);
	bigtime_t VirtualTime() const;
	// Appends each event's line to the file as well; false if it cannot be opened.
	bool SetTraceFile(const std::string& path);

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

	std::vector<sim_event> Events() const;
	std::vector<std::string> TraceLines() const;
	std::vector<sim_driver_call> DriverCalls() const;
	std::vector<sim_register_access> RegisterAccesses() const;
	std::vector<sim_register_access> BadAccesses() const;
	std::vector<bigtime_t> Snoozes() const;
	std::vector<sim_i2c_message> I2CMessages() const;
	// Every command (the data bytes of one write message) the tuner at address received.
	std::vector<std::vector<uint8>> TunerCommands(uint8 address = 0xC2) const;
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

private:
	class WindowModel;
	struct mapping;

	// Register window accesses, routed here by the register model of a mapping; offset is
	// counted from the start of the device's base register.
	uint32 ReadWindow(int device, int64 offset, int width);
	void WriteWindow(int device, int64 offset, int width, uint32 value);
	uint32 ReadRegister(SAA713xSimDevice& device, uint32 offset, int width);
	void WriteRegister(SAA713xSimDevice& device, uint32 offset, int width, uint32 value);
	void Latch(SAA713xSimDevice& device);
	// Called with fLock held.
	bigtime_t CardTime() const;

	status_t GetPCIInfo(void* buffer, size_t length);
	status_t GetPCIConfig(void* buffer, size_t length);
	status_t SetPCIConfig(void* buffer, size_t length);
	status_t MapMemory(void* buffer, size_t length);
	int WindowDevice(uint64 start, uint64 end) const;
	status_t MapWindow(int index, uint64 start, const std::string& name, void** address);
	status_t UnmapMemory(void* buffer, size_t length);
	status_t LockMemory(uint32 op, void* buffer, size_t length);
	status_t GetPhysicalAddress(void* buffer, size_t length);
	int FindDevice(uint8 bus, uint8 device, uint8 function) const;
	int ResolveDevice(int device) const;
	void UnmapAll();

	void LogDriver(const sim_driver_call& call, const std::string& text);
	void LogAccess(const sim_register_access& access);
	void LogI2C(const sim_i2c_message& message);
	void AddEvent(sim_event_kind kind, size_t index);
	std::string EventText(const sim_event& event) const;
	static std::string AccessText(const sim_register_access& access);
	static std::string MessageText(const sim_i2c_message& message);

	mutable std::mutex fLock;
	std::vector<std::unique_ptr<SAA713xSimDevice>> fDevices;
	std::unique_ptr<SAA713xSimBus> fBus;
	std::vector<std::unique_ptr<mapping>> fMappings;

	std::vector<uint32> fGPIOScript;
	bool fGPIOLoop;
	size_t fGPIONext;
	int fOpenFault;
	bool fFaults[SIM_FAULT_THREAD + 1];
	bool fVirtualTime;
	bigtime_t fVirtualClock;
	FILE* fTrace;

	std::vector<sim_event> fEvents;
	std::vector<sim_driver_call> fDriverCalls;
	std::vector<std::string> fDriverTexts;
	std::vector<sim_register_access> fAccesses;
	std::vector<bigtime_t> fSnoozes;
	std::vector<sim_i2c_message> fMessages;
};

#endif // SIM_CARD_H
