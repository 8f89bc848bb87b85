// The add-on build's IR receiver: waits until a key is down and returns the Corvane remote's
// code pins as they lie in the GPIO status, shifted down but not packed. The wait is bounded:
// with no key down for kKeyWaitPolls reads it gives up and answers kNoKeyCode.
#include "card/SAA713x_IR.h"

#include <cstdio>

#include "card/SAA713x_GPIO.h"
#include "platform/KernelKit.h"
#include "registers/SAA713x_Registers.h"

SAA713X_BUILD_NAMESPACE_BEGIN

namespace {

const bigtime_t kKeyWaitSleep = 50000; // microseconds between two reads of the pins
const int kKeyWaitPolls = 100;         // reads of the pins, 5 s, before the wait gives up
// The answer of a wait that gave up: no code the mask lets through, the 255 of the card's "no
// new key" as in the tool build.
const uint8 kNoKeyCode = 0xFF;

} // namespace


SAA713xIR::SAA713xIR(SAA713xGPIO& gpio)
	: fGPIO(gpio), fCodeMask(kGPIOIRCorvaneCodeMask), fLastCode(0)
{}


SAA713xIR::~SAA713xIR() {}


uint8
SAA713xIR::GetIRCode()
{
	// Waits for the key-down pin: the caller asked to wait for a key.
	uint32 status = 0;
	for (int poll = 0; poll < kKeyWaitPolls && (status & kGPIOIRCorvaneKeyDown) == 0; poll++) {
		snooze(kKeyWaitSleep);
		status = fGPIO.GetGPIOStatus();
	}
	if ((status & kGPIOIRCorvaneKeyDown) == 0)
		return kNoKeyCode;

	printf("[IR] Code is 0x%lX\n", static_cast<unsigned long>(status));
	fLastCode = static_cast<uint8>((status & fCodeMask) >> kGPIOIRRawCodeShift);
	return fLastCode;
}

SAA713X_BUILD_NAMESPACE_END
