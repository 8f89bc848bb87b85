// The add-on build's I2C engine: the names of the statuses and attributes under its own
// names, its device names, and a dump of the EEPROM's first 16 bytes with its texts.
#include "card/SAA713x_I2C.h"

#include "card/SAA713x_I2C_Shared.h"

SAA713X_BUILD_NAMESPACE_BEGIN

const char* const (&str_i2c_status)[kI2CStatusCount] = i2c_status_string;
const char* const (&str_i2c_attr)[kI2CAttrCount] = i2c_attrrib_string;

static const i2c_dev i2c_devs[] = {
	{0x20, "MPEG Encoder (SAA6752HS)"},
	{0x86, "TDA9887"},
	{0xA0, "EEPROM"},
	{0xC0, "Tuner"},
	{0xC2, "Tuner"},
};

static const uint32 kEEPROMDumpSize = 16;

const i2c_build_texts kI2CBuildTexts = {i2c_devs, sizeof(i2c_devs) / sizeof(i2c_devs[0]),
										kEEPROMDumpSize, "Huh, no eeprom present (result = %ld)?\n",
										"Error while reading EEPROM (result = %ld)\n"};

SAA713X_BUILD_NAMESPACE_END
