// Remote-control key tables: the names of the 128 keys, indexed by key number (the command
// numbers of the RC-5 TV command set and its extended range), and the record that vendor code
// maps use to pair a raw key code with a key number.
#ifndef RC_KEYS_H
#define RC_KEYS_H

#include "driver/BuildNamespace.h"
#include "platform/Types.h"

SAA713X_BUILD_NAMESPACE_BEGIN

// One key: its number (equal to its index in rc_keys) and the name the IR receiver prints.
struct rc_key {
	uint8 code;
	const char* name;
};

// One record of a vendor code map: a raw code, as packed from a model's GPIO code pins, and
// the number of the key it stands for.
struct rc_code {
	uint8 code;
	uint8 key;
};

const uint32 kRCKeyCount = 128;

extern const rc_key rc_keys[kRCKeyCount];

SAA713X_BUILD_NAMESPACE_END

#endif // RC_KEYS_H
