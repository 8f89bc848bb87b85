// The tool build's GPIO dump: the status and mode words.
#include "card/SAA713x_GPIO.h"

#include <cstdio>

SAA713X_BUILD_NAMESPACE_BEGIN

void
SAA713xGPIO::DumpGPIOInfo()
{
	unsigned long status = GetGPIOStatus();
	fprintf(stderr, "GPIO Status: 0x%08lX.\n", status);
	fprintf(stderr, "GPIO Mode:   0x%08lX.\n", static_cast<unsigned long>(Read32(REG_GPIO_MODE)));
}

SAA713X_BUILD_NAMESPACE_END
