// The simulated chip's I2C bus master: byte steps, their BUSY reads and outcomes, injected
// outcomes, and the devices on its bus, which it knows only through the bus device interface.
#ifndef SIM_BUS_H
#define SIM_BUS_H

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "chip/SimBusClock.h"
#include "chip/SimBusDevice.h"
#include "chip/SimRecords.h"
#include "platform/Types.h"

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
	SAA713xSimBus(const SAA713xSimBus&) = delete;
	SAA713xSimBus& operator=(const SAA713xSimBus&) = delete;
	~SAA713xSimBus();

	// False for an odd or taken address.
	bool AddDevice(uint8 address, std::unique_ptr<SAA713xSimBusDevice> device);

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
	// The chip's soft reset: a message still open ends, the attribute, status and data go
	// back to 0 and IDLE. What the card was described with (faults, outcomes) stays.
	void Reset();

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
