// The bus-time model: bit counts of the byte steps and their deadlines on the monotonic clock.
#include "chip/SimBusClock.h"

#include <ctime>

#include "chip/SimRegisters.h"

namespace {

const int64 kNanosecondsPerSecond = 1000000000;
const int64 kNanosecondsPerKHzCycle = 1000000; // one cycle of a 1 kHz clock


int64
MonotonicNow()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<int64>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

} // namespace


int
SimI2CStepBits(int attribute)
{
	switch (attribute) {
	case SIM_ATTR_START:
		return kSimBitsPerCondition + kSimBitsPerByte;
	case SIM_ATTR_CONTINUE:
		return kSimBitsPerByte;
	case SIM_ATTR_STOP:
		return kSimBitsPerCondition;
	default:
		return 0;
	}
}


int64
SimI2CStepTime(int attribute, uint32 kHz)
{
	// A clock of 0 means the model is off; returning here also avoids dividing by zero.
	if (kHz == 0)
		return 0;
	// Multiplying first keeps the fraction of a cycle: CONTINUE at 3400 kHz gives 9 * 1000000 /
	// 3400 = 2647 ns, where dividing first would give 9 * 294 = 2646.
	return SimI2CStepBits(attribute) * kNanosecondsPerKHzCycle / kHz;
}


SAA713xSimBusClock::SAA713xSimBusClock() : fKHz(0), fDeadline(0) {}


void
SAA713xSimBusClock::SetClock(uint32 kHz)
{
	fKHz = kHz;
	// A step timed under the old clock ends here, since its deadline no longer lies ahead.
	fDeadline = 0;
}


void
SAA713xSimBusClock::StartStep(int attribute)
{
	fDeadline = MonotonicNow() + SimI2CStepTime(attribute, fKHz);
}


void
SAA713xSimBusClock::Reset()
{
	fDeadline = 0;
}


bool
SAA713xSimBusClock::Busy() const
{
	return IsOn() && MonotonicNow() < fDeadline;
}
