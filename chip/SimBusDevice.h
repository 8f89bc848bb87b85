// What the simulated I2C bus master knows of a device on its bus: the four events of a message
// addressed to it. Each device keeps its own state.
#ifndef SIM_BUS_DEVICE_H
#define SIM_BUS_DEVICE_H

#include "platform/Types.h"

class SAA713xSimBusDevice {
public:
	SAA713xSimBusDevice() = default;
	SAA713xSimBusDevice(const SAA713xSimBusDevice&) = delete;
	SAA713xSimBusDevice& operator=(const SAA713xSimBusDevice&) = delete;
	virtual ~SAA713xSimBusDevice() {}

	// A start condition with this device's address byte (bit 0 set for a read); true when
	// acknowledged.
	virtual bool Start(uint8 addressByte) = 0;
	// A byte of a write message; true when acknowledged.
	virtual bool WriteByte(uint8 data) = 0;
	// A byte of a read message.
	virtual uint8 ReadByte() = 0;
	virtual void Stop() = 0;
};

#endif // SIM_BUS_DEVICE_H
