// The tool build's I2C engine: its device names, a dump of the whole EEPROM with its texts,
// and the trace level that cardtool sets.
#include "card/SAA713x_I2C.h"

#include "card/SAA713x_I2C_Shared.h"

SAA713X_BUILD_NAMESPACE_BEGIN

static const i2c_dev i2c_devs[] = {
	{0x20, "MPEG Encoder"}, {0x86, "TDA9887"}, {0xA0, "EEPROM"}, {0xC0, "Tuner"},
	{0xC2, "Tuner"},        {0xC4, "Tuner"},   {0xC6, "Tuner"},
};

const i2c_build_texts kI2CBuildTexts = {i2c_devs, sizeof(i2c_devs) / sizeof(i2c_devs[0]),
										kEEPROMSize,
										"Error while addressing the EEPROM (got = %ld).\n",
										"Error while reading the EEPROM (got %ld)\n"};


void
SAA713xI2C::SetVerbosity(unsigned char level)
{
	fVerbosity = level;
}

SAA713X_BUILD_NAMESPACE_END
