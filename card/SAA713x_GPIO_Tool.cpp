// The tool build's GPIO dump: the status and mode words.
#include "SAA713x_GPIO.h"

#include <cstdio>

#include "RegisterAccess.h"

SAA713X_BUILD_NAMESPACE_BEGIN

void
SAA713xGPIO::DumpGPIOInfo()
{
	unsigned long status = GetGPIOStatus();
	fprintf(stderr, "GPIO Status: 0x%08lX.\n", status);
	fprintf(stderr, "GPIO Mode:   0x%08lX.\n",
			static_cast<unsigned long>(read_reg32(&fRegMap->gpio_mode)));
}

SAA713X_BUILD_NAMESPACE_END
