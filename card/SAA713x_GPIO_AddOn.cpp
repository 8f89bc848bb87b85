// The add-on build's GPIO dump: the register window's size, the status word and the
// special-mode byte.
#include "card/SAA713x_GPIO.h"

#include <cstdio>

SAA713X_BUILD_NAMESPACE_BEGIN

void
SAA713xGPIO::DumpGPIOInfo()
{
	fprintf(stderr, "Size of fRegMap struct: 0x%lX.\n",
			static_cast<unsigned long>(kRegisterWindowSize));
	unsigned long status = GetGPIOStatus();
	fprintf(stderr, "GPIO Status: 0x%08lX.\n", status);
	fprintf(stderr, "GPIO Special Mode: 0x%02X.\n", static_cast<unsigned>(Read8(REG_SPECIAL_MODE)));
}

SAA713X_BUILD_NAMESPACE_END
