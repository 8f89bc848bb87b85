// Helpers of the simulated card's own tests: the driver's requests sent as a client sends
// them, and byte steps of the I2C bus master at register level.
#ifndef SIM_TEST_SUPPORT_H
#define SIM_TEST_SUPPORT_H

#include <cstring>

#include "kernel/DriverInterface.h"
#include "platform/Device.h"
#include "platform/RegisterAccess.h"
#include "registers/SAA713x_Registers.h"

const char* const kAreaName = "SAA713x_Registers";

enum step_attr { ATTR_NOP = 0x00, ATTR_STOP = 0x40, ATTR_CONTINUE = 0x80, ATTR_START = 0xC0 };

enum step_status {
	IDLE = 0,
	DONE_STOP = 1,
	BUSY = 2,
	DONE_WRITE = 5,
	DONE_READ = 6,
	DONE_WRITE_TO = 7,
	NO_DEVICE = 9,
	NO_ACKN = 10,
	BUS_ERR = 11,
	ARB_LOST = 12,
	SEQ_ERR = 13,
};

// An open descriptor of the card's device, with the requests of the driver interface. A
// mapping under kAreaName still held at the end is unmapped before the close, as a client does.
class RawDriver {
public:
	RawDriver() : fFD(device_open(SAA713X_DEVICE_PATH, 2)), fMapped(false) {}
	~RawDriver()
	{
		if (fMapped)
			Unmap();
		if (fFD >= 0)
			device_close(fFD);
	}
	RawDriver(const RawDriver&) = delete;
	RawDriver& operator=(const RawDriver&) = delete;

	int
	FD() const
	{
		return fFD;
	}

	int32
	Info(int32 index, pci_info* info)
	{
		pci_info_args args = {};
		args.index = index;
		args.info = info;
		args.status = 12345;
		if (device_control(fFD, DRIVER_GET_PCI_INFO, &args, sizeof(args)) != B_OK)
			return -12345;
		return args.status;
	}

	status_t
	Config(uint32 op, const pci_info& device, uint8 offset, uint8 size, uint32* value)
	{
		pci_config_args args = {};
		args.bus = device.bus;
		args.device = device.device;
		args.function = device.function;
		args.offset = offset;
		args.size = size;
		args.value = *value;
		status_t result = device_control(fFD, op, &args, sizeof(args));
		*value = args.value;
		return result;
	}

	volatile uint8*
	Map(uint32 physical, uint32 size, status_t* result = nullptr, const char* name = kAreaName)
	{
		memory_args args = {};
		args.name = name;
		args.physical_address = physical;
		args.size = size;
		args.address_spec = 4;
		args.protection = 3;
		args.virtual_address = reinterpret_cast<void*>(1);
		status_t answer = device_control(fFD, DRIVER_MAP_MEMORY, &args, sizeof(args));
		if (result != nullptr)
			*result = answer;
		fMapped = fMapped || answer == B_OK;
		return static_cast<volatile uint8*>(args.virtual_address);
	}

	status_t
	Unmap(const char* name = kAreaName)
	{
		memory_args args = {};
		args.name = name;
		status_t result = device_control(fFD, DRIVER_UNMAP_MEMORY, &args, sizeof(args));
		if (result == B_OK && strcmp(name, kAreaName) == 0)
			fMapped = false;
		return result;
	}

	// Maps base register 0 of a device, page-aligned, as the driver client does.
	volatile uint8*
	MapWindow(int32 index = 0, const char* name = kAreaName)
	{
		pci_info info;
		if (Info(index, &info) != 0)
			return nullptr;
		uint32 physical = info.u.h0.base_registers[0];
		uint32 offset = physical % 4096;
		uint32 size = (info.u.h0.base_register_sizes[0] + offset + 4095) / 4096 * 4096;
		volatile uint8* start = Map(physical - offset, size, nullptr, name);
		return start != nullptr ? start + offset : nullptr;
	}

private:
	int fFD;
	bool fMapped;
};

// One byte step: the data byte (for START and written bytes), then the attribute; waits a
// bounded number of status reads and returns the status that ended the wait.
inline uint8
Step(volatile uint8* window, uint8 attribute, uint8 data = 0)
{
	write_reg8(window + REG_I2C_DATA, data);
	write_reg8(window + REG_I2C_ATTR_STATUS, attribute);
	uint8 status = BUSY;
	for (int poll = 0; poll < 100 && status == BUSY; poll++)
		status = read_reg8(window + REG_I2C_ATTR_STATUS) & kI2CStatusMask;
	return status;
}

// Clears then sets the rescan bit, and reads the latched pins.
inline uint32
Latch(volatile uint8* window)
{
	write_reg8(window + REG_GPIO_RESCAN, read_reg8(window + REG_GPIO_RESCAN) & 0x7F);
	write_reg8(window + REG_GPIO_RESCAN, read_reg8(window + REG_GPIO_RESCAN) | 0x80);
	return read_reg32(reinterpret_cast<volatile uint32*>(window + REG_GPIO_STATUS));
}

#endif // SIM_TEST_SUPPORT_H
