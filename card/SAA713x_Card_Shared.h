// What the card core's shared file and its two build files both use: the tuner's address and
// command bytes, the range check of the tuner operations and the identity lines.
#ifndef SAA713X_CARD_SHARED_H
#define SAA713X_CARD_SHARED_H

#include "driver/BuildNamespace.h"
#include "platform/Types.h"

SAA713X_BUILD_NAMESPACE_BEGIN

// A frequency range, with the two lines that report a frequency outside it.
struct tuner_range {
	float lowest;
	float highest;
	const char* error;
	const char* limits; // printf format of the frequency in Hz
};

// The printf formats of the identity lines: the device id, the revision, and the subsystem
// vendor and device ids.
struct card_identity_texts {
	const char* found;
	const char* revision;
	const char* subsystem;
};

// The tuner module on the I2C bus; its 4-byte command is the divider N (15 bits, high byte
// first), a control byte and a band byte.
const uint8 kTunerAddress = 0xC2;
const uint8 kTunerControl = 0x8E;
// Divider steps per MHz.
const double kTunerStepsPerMHz = 16.0;

// The audio line selected once a frequency is tuned.
const uint8 kTunedAudioLine = 2;

// Whether bring-up goes on with a function whose power-management byte cannot be read, taking
// it as it is. cardtool does, so that --info and the power actions still say what they can; the
// add-on does not, since it could not know whether its register writes take effect, and its
// InitCheck then reports the card unusable.
extern const bool kBringUpTakesUnknownPowerState;

// Reports a frequency outside the range, one that is not a number included; the caller
// tunes anyway.
void CheckTunerRange(float frequency, const tuner_range& range);

SAA713X_BUILD_NAMESPACE_END

#endif // SAA713X_CARD_SHARED_H
