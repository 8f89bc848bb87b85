// The add-on build's GPIO dump: the register-map record's size, the status word and the
// special-mode byte.
#include "SAA713x_GPIO.h"

#include <cstdio>

#include "RegisterAccess.h"

SAA713X_BUILD_NAMESPACE_BEGIN

void
SAA713xGPIO::DumpGPIOInfo()
{
	fprintf(stderr, "Size of fRegMap struct: 0x%lX.\n",
			static_cast<unsigned long>(sizeof(saa713x_reg_map)));
	unsigned long status = GetGPIOStatus();
	fprintf(stderr, "GPIO Status: 0x%08lX.\n", status);
	fprintf(stderr, "GPIO Special Mode: 0x%02X.\n",
			static_cast<unsigned>(read_reg8(&fRegMap->special_mode)));
}

SAA713X_BUILD_NAMESPACE_END
