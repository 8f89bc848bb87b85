// One simulated SAA713x chip, the model behind one PCI function's register window: its register
// file (the registers of the chip's table with their side effects, plain storage elsewhere in
// the base register), its I2C bus master with the devices on its bus, and its GPIO latch with
// the script that drives the input pins.
#ifndef SIM_CHIP_H
#define SIM_CHIP_H

#include <map>
#include <vector>

#include "chip/SimBus.h"
#include "chip/SimBusDevices.h"
#include "chip/SimRegisters.h"
#include "platform/Types.h"

// The register of the chip's table at offset with width, or null.
const sim_register* SimFindRegister(int64 offset, int width);

// The input pins at successive latches: the last word repeats, or the script loops.
class SAA713xSimGPIO {
public:
	SAA713xSimGPIO();
	SAA713xSimGPIO(const SAA713xSimGPIO&) = delete;
	SAA713xSimGPIO& operator=(const SAA713xSimGPIO&) = delete;

	void SetScript(const std::vector<uint32>& words, bool loop);
	// The pins at this latch (0 without a script); moves on to the next word.
	uint32 NextPins();

private:
	std::vector<uint32> fScript;
	bool fLoop;
	size_t fNext;
};

class SAA713xSimChip {
public:
	explicit SAA713xSimChip(SAA713xSimBus::message_sink sink);
	SAA713xSimChip(const SAA713xSimChip&) = delete;
	SAA713xSimChip& operator=(const SAA713xSimChip&) = delete;

	SAA713xSimBus&
	Bus()
	{
		return fBus;
	}
	const SAA713xSimBus&
	Bus() const
	{
		return fBus;
	}
	SAA713xSimGPIO&
	GPIO()
	{
		return fGPIO;
	}

	// A tuner on the bus, which the chip keeps track of so that its reception and the
	// commands it received can be reached. False for an odd or taken address.
	bool AddTuner(uint8 address, uint8 status);
	SAA713xSimTuner* Tuner(uint8 address) const;
	// Whether the tuners, present and added later, remember the commands they receive.
	void KeepCommands(bool keep);

	// The bytes of base register 0 that the register file covers.
	void SetWindowSize(uint32 size);
	bool Fits(int64 offset, int width) const;

	// Whether offset and width name a register of the chip's table inside the window.
	bool Knows(int64 offset, int width) const;
	// An access of the system through the window, with the chip's side effects. An access
	// outside the register table is a bad one; inside the base register it still lands in
	// plain storage, so that what the system does next can be followed. In D3 the chip
	// decodes no access: reads answer all ones and writes are lost.
	uint32 Read(int64 offset, int width);
	void Write(int64 offset, int width, uint32 value);

	// The function's power state, as its power-management control register sets it.
	void
	SetInD3(bool inD3)
	{
		fInD3 = inD3;
	}
	bool
	InD3() const
	{
		return fInD3;
	}
	// The soft reset of the move from D3 to D0: every register back to its power-on value
	// (0), the bus master idle, a message it had open ended. The bus devices and the input
	// pins are the card's, not the chip's, and keep their state.
	void Reset();

	// The register file as a test sees and sets it: no side effects; 0 outside the window.
	uint32 Peek(uint32 offset, int width) const;
	void Poke(uint32 offset, int width, uint32 value);

private:
	uint32 Load(uint32 offset, int width) const;
	void Store(uint32 offset, int width, uint32 value);
	void Latch();

	uint32 fWindowSize;
	bool fInD3;
	std::vector<uint8> fStorage; // made at the first store
	SAA713xSimBus fBus;
	std::map<uint8, SAA713xSimTuner*> fTuners; // owned by the bus
	bool fKeepCommands;
	SAA713xSimGPIO fGPIO;
};

#endif // SIM_CHIP_H
