// The add-on build's IR receiver: waits until a key is down and returns the Corvane remote's
// code pins as they lie in the GPIO status, shifted down but not packed.
#include "SAA713x_IR.h"

#include <cstdio>

#include "KernelKit.h"
#include "SAA713x_GPIO.h"
#include "SAA713x_Registers.h"

namespace {

const bigtime_t kKeyWaitSleep = 50000; // microseconds between two reads of the pins

} // namespace


SAA713xIR::SAA713xIR(SAA713xGPIO& gpio)
	: fGPIO(gpio), fCodeMask(kGPIOIRCorvaneCodeMask), fLastCode(0)
{}


SAA713xIR::~SAA713xIR() {}


uint8
SAA713xIR::GetIRCode()
{
	// Blocks until the key-down pin is set: the caller asked to wait for a key.
	uint32 status;
	do {
		snooze(kKeyWaitSleep);
		status = fGPIO.GetGPIOStatus();
	} while ((status & kGPIOIRCorvaneKeyDown) == 0);

	printf("[IR] Code is 0x%lX\n", static_cast<unsigned long>(status));
	fLastCode = static_cast<uint8>((status & fCodeMask) >> kGPIOIRRawCodeShift);
	return fLastCode;
}
