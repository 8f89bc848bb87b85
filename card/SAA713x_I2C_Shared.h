// What the I2C engine's shared file and its two build files both use: the names of the
// statuses and attributes, and what each build's bus scan and EEPROM dump say.
#ifndef SAA713X_I2C_SHARED_H
#define SAA713X_I2C_SHARED_H

#include "card/SAA713x_I2C.h"
#include "driver/BuildNamespace.h"
#include "platform/Types.h"

SAA713X_BUILD_NAMESPACE_BEGIN

// The names of the statuses and attributes, indexed by their values.
extern const char* const i2c_status_string[kI2CStatusCount];
extern const char* const i2c_attrrib_string[kI2CAttrCount];

// A name given to a device at an 8-bit bus address; every other address is unnamed.
struct i2c_dev {
	uint8 address;
	const char* name;
};

// The EEPROM's size: a build dumps all of it or its start.
const uint32 kEEPROMSize = 256;

// The devices a build names and its EEPROM dump: the bytes dumped (at most kEEPROMSize) and
// the texts of its two failures, each a printf format of the transfer's result.
struct i2c_build_texts {
	const i2c_dev* devices;
	uint32 deviceCount;
	uint32 eepromDumpSize;
	const char* eepromAddressingError;
	const char* eepromReadingError;
};

extern const i2c_build_texts kI2CBuildTexts;

SAA713X_BUILD_NAMESPACE_END

#endif // SAA713X_I2C_SHARED_H
