// The bus-time model of the simulated I2C bus master: how long each byte step keeps the bus
// on a bus of a given clock, and whether a step started on the monotonic clock is still busy.
#ifndef SIM_BUS_CLOCK_H
#define SIM_BUS_CLOCK_H

#include "platform/Types.h"

// A byte takes nine bit times (eight data bits and the acknowledge); a start or a stop
// condition takes one more.
const int kSimBitsPerByte = 9;
const int kSimBitsPerCondition = 1;
const uint32 kSimMaxI2CClock = 3400; // kHz: high-speed mode, the fastest two-way I2C bus

// The bits a step of the attribute puts on the bus: START sends the start condition and the
// address byte, CONTINUE one byte, STOP the stop condition; NOP starts no step.
int SimI2CStepBits(int attribute);
// The nanoseconds a step of the attribute keeps a bus of kHz busy.
int64 SimI2CStepTime(int attribute, uint32 kHz);

// Times steps on CLOCK_MONOTONIC, the real time also when the card answers sleeps in virtual
// time. Off (clock 0) until a clock is set.
class SAA713xSimBusClock {
public:
	SAA713xSimBusClock();

	// The bus clock in kHz; 0 turns the model off.
	void SetClock(uint32 kHz);
	bool
	IsOn() const
	{
		return fKHz != 0;
	}

	// A step of the attribute starts now.
	void StartStep(int attribute);
	// Ends the step at once (a status set from outside).
	void Reset();
	// True until the step's bus time has passed.
	bool Busy() const;

private:
	uint32 fKHz;
	int64 fDeadline; // nanoseconds on CLOCK_MONOTONIC
};

#endif // SIM_BUS_CLOCK_H
