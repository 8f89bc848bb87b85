// The simulated chip's I2C bus master and the devices on its bus: a tuner, an EEPROM and plain
// devices, each behind the same small interface.
#ifndef SIM_BUS_H
#define SIM_BUS_H

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "SimBusClock.h"
#include "SimCard.h"
#include "SimReception.h"
#include "Types.h"

// #pragma mark - Bus devices

class SAA713xSimBusDevice {
public:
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

// Acknowledges everything and reads all ones.
class SAA713xSimPlainDevice : public SAA713xSimBusDevice {
public:
	bool Start(uint8 addressByte) override;
	bool WriteByte(uint8 data) override;
	uint8 ReadByte() override;
	void Stop() override;
};

// Takes 4-byte commands and reads back its status byte; with a reception, bit 6 of the
// status tells whether a station is received at the frequency of the last command.
class SAA713xSimTuner : public SAA713xSimBusDevice {
public:
	explicit SAA713xSimTuner(uint8 status);

	void SetReception(std::unique_ptr<SAA713xSimReception> reception);

	bool Start(uint8 addressByte) override;
	bool WriteByte(uint8 data) override;
	uint8 ReadByte() override;
	void Stop() override;

	const std::vector<std::vector<uint8>>&
	Commands() const
	{
		return fCommands;
	}

private:
	uint8 fStatus;
	bool fWriting;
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

// #pragma mark - Bus master

// How long a byte step reads BUSY: a number of status reads, the bus time of the step when a
// bus clock is set, or forever (which a bus clock does not change).
class SAA713xSimBusyTimer {
public:
	SAA713xSimBusyTimer();

	void SetReads(int reads);
	void
	SetClock(uint32 kHz)
	{
		fClock.SetClock(kHz);
	}
	void StartStep(int attribute);
	// Ends the step at once (a status set from outside).
	void Reset();
	// One status read: true while the step is still busy.
	bool ReadBusy();
	bool Busy() const;

private:
	int fReads;
	int fLeft;
	SAA713xSimBusClock fClock;
};

// The bus master behind REG_I2C_ATTR_STATUS and REG_I2C_DATA, with the devices on its bus.
class SAA713xSimBus {
public:
	typedef std::function<void(const sim_i2c_message&)> message_sink;

	explicit SAA713xSimBus(message_sink sink);
	~SAA713xSimBus();

	bool AddDevice(uint8 address, std::unique_ptr<SAA713xSimBusDevice> device);
	bool AddTuner(uint8 address, uint8 status);
	SAA713xSimTuner* Tuner(uint8 address) const;

	void
	SetBusyReads(int reads)
	{
		fTimer.SetReads(reads);
	}
	void
	SetI2CClock(uint32 kHz)
	{
		fTimer.SetClock(kHz);
	}
	void
	SetFault(uint8 address, uint8 status)
	{
		fFaults[address] = status;
	}
	void QueueOutcomes(const std::vector<uint8>& statuses);
	void SetErrorClear(sim_error_clear mode, uint8 status);

	// Register side: a status read counts towards the step's busy reads.
	uint8 ReadAttrStatus();
	void WriteAttrStatus(uint8 value);
	uint8 PeekAttrStatus() const;
	void PokeAttrStatus(uint8 value);
	uint8
	Data() const
	{
		return fData;
	}
	void
	SetData(uint8 value)
	{
		fData = value;
	}

	// Ends a message that never reached its stop step (at unmap or when the card goes).
	void Flush();

private:
	void Step(int attribute);
	int Forced();
	int Act(int attribute);
	int Start();
	int Continue();
	int Stop();
	void Finish(int failure);
	bool StepBusy() const;

	message_sink fSink;
	std::map<uint8, std::unique_ptr<SAA713xSimBusDevice>> fDevices;
	std::map<uint8, SAA713xSimTuner*> fTuners;
	std::map<uint8, uint8> fFaults;
	std::deque<uint8> fOutcomes;
	sim_error_clear fClearMode;
	uint8 fClearStatus;
	SAA713xSimBusyTimer fTimer;

	uint8 fAttribute; // bits 6-7 and 4-5 as last written
	int fStatus;
	uint8 fData;
	bool fInMessage;
	sim_i2c_message fMessage;
	SAA713xSimBusDevice* fPeer;
};

#endif // SIM_BUS_H
