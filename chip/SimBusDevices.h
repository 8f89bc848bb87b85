// The devices on a simulated I2C bus: a tuner, an EEPROM and plain devices, each keeping its own
// state behind the interface that the bus master drives.
#ifndef SIM_BUS_DEVICES_H
#define SIM_BUS_DEVICES_H

#include <memory>
#include <vector>

#include "chip/SimBusDevice.h"
#include "chip/SimReception.h"
#include "platform/Types.h"

// Acknowledges everything and reads all ones.
class SAA713xSimPlainDevice : public SAA713xSimBusDevice {
public:
	bool Start(uint8 addressByte) override;
	bool WriteByte(uint8 data) override;
	uint8 ReadByte() override;
	void Stop() override;
};

// Takes 4-byte commands and reads back its status byte; with a reception, bit 6 of the
// status tells whether a station is received at the frequency of the last command. It
// remembers the commands it received only while asked to (for the tests), so that a long run
// keeps nothing.
class SAA713xSimTuner : public SAA713xSimBusDevice {
public:
	explicit SAA713xSimTuner(uint8 status);

	void SetReception(std::unique_ptr<SAA713xSimReception> reception);

	bool Start(uint8 addressByte) override;
	bool WriteByte(uint8 data) override;
	uint8 ReadByte() override;
	void Stop() override;

	void
	KeepCommands(bool keep)
	{
		fKeepCommands = keep;
	}
	const std::vector<std::vector<uint8>>&
	Commands() const
	{
		return fCommands;
	}

private:
	uint8 fStatus;
	bool fWriting;
	bool fKeepCommands;
	std::vector<uint8> fCommand;
	std::vector<std::vector<uint8>> fCommands;
	std::unique_ptr<SAA713xSimReception> fReception;
};

// A 256-byte EEPROM: the first byte of a write message sets the address, the bytes after it
// are stored; reads go on from the address. The address wraps after the last byte.
class SAA713xSimEEPROM : public SAA713xSimBusDevice {
public:
	explicit SAA713xSimEEPROM(const std::vector<uint8>& bytes);

	bool Start(uint8 addressByte) override;
	bool WriteByte(uint8 data) override;
	uint8 ReadByte() override;
	void Stop() override;

private:
	uint8 fBytes[256];
	uint8 fAddress;
	bool fAwaitingAddress;
};

#endif // SIM_BUS_DEVICES_H
