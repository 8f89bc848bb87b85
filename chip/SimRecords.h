// The records that the simulated card, its chips, buses, devices, driver side and log share:
// a PCI device as a description gives it, the fault and error-clear settings, and the events
// of the log.
#ifndef SIM_RECORDS_H
#define SIM_RECORDS_H

#include <string>
#include <vector>

#include "platform/Types.h"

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

// The faults injected into the driver and the platform, which the driver side reads.
struct sim_driver_faults {
	int open = 0; // the errno value open fails with (0: open succeeds)
	bool on[SIM_FAULT_THREAD + 1] = {};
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
	SIM_EVENT_CONFIG,
};

// Requests of the driver log beyond the eight control requests.
const uint32 kSimDriverOpen = 1;
const uint32 kSimDriverClose = 2;

// A call is built by naming the fields its request sets; the others stay 0 or empty.
struct sim_driver_call {
	uint32 request = 0;  // a driver_request code, kSimDriverOpen or kSimDriverClose
	status_t result = 0; // the answer; for open the errno value (0: opened)
	int32 index = 0;     // DRIVER_GET_PCI_INFO: the index asked for
	int32 status = 0;    // DRIVER_GET_PCI_INFO: the status answered
	uint32 offset = 0;   // configuration requests: the offset
	uint32 size = 0;     // configuration requests: bytes; memory requests: the size
	uint32 value = 0;    // configuration requests: the value read or written; open: the mode
	uint32 physical = 0; // memory requests: the physical address sent or answered
	std::string name;    // map and unmap: the area name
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

// One access of a PCI function's configuration space as the card answered it: the same line
// in the trace whether a driver's request or a machine's bus made it.
struct sim_config_access {
	uint32 offset;
	uint32 size;  // 1, 2 or 4 bytes
	uint32 value; // the value read or written
	bool write;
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

#endif // SIM_RECORDS_H
