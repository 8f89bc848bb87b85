// The add-on build's card core: its identity lines and tuner ranges, the initialised query
// under its own name, the information dump without the bus, the tuning operations, which
// leave the audio switch at the radio pattern, and the signal query.
#include "card/SAA713x_Card.h"

#include <cmath>
#include <cstdio>

#include "card/SAA713x_Audio.h"
#include "card/SAA713x_Card_Shared.h"
#include "card/SAA713x_GPIO.h"
#include "card/SAA713x_I2C.h"

SAA713X_BUILD_NAMESPACE_BEGIN

// With the bring-up's IR step, so that every program that brings a card up takes it.
extern "C" const char saa713x_card_build[] = SAA713X_BUILD_NAME;

const bool kBringUpTakesUnknownPowerState = false;


static const card_identity_texts kIdentityTexts = {
	"Found a 0x%04x device:\n", "\tRevisionID:  0x%04x.\n",
	"\tSubVendorID: 0x%04x\n\tSubDeviceID: 0x%04x.\n"};

// N = trunc((f + 41.2) x 16), in double precision.
static const double kRadioOffsetMHz = 41.2;
static const uint8 kRadioBand = 0xA5;
static const uint8 kRadioFirstInput = 0;
static const tuner_range kRadioRange = {85.0f, 108.0f, "Radio frequency out of range\n",
										"Must be 85 < freq < 108 [Mhz]. Passed in value was: %f\n"};
static const tuner_range kTVRange = {45.0f, 800.0f, "TV frequency out of range\n",
									 "Must be 45 < freq < 800 [Mhz]. Passed in value was: %f\n"};

// The tuner's status byte, read for the signal query.
static const int32 kTunerStatusSize = 1;
static const uint8 kTunerSignalBit = 0x40; // a station is received


bool
SAA713xCard::InitOk() const
{
	return fInitOk;
}


// The add-on build's IR receiver knows the Corvane remote only: there is no model to select.
void
SAA713xCard::SelectIRModel()
{}


void
SAA713xCard::DumpInitInfo()
{
	if (!fAnswers)
		return;
	PrintIdentity(kIdentityTexts);
	fGPIO->DumpGPIOInfo();
}


void
SAA713xCard::TuneFM(float frequency)
{
	if (!fAnswers)
		return;
	fAudio->SetAudioInput(kRadioFirstInput);
	CheckTunerRange(frequency, kRadioRange);
	if (!SendTunerCommand(std::trunc((frequency + kRadioOffsetMHz) * kTunerStepsPerMHz),
						  kTunerControl, kRadioBand))
		return;
	fAudio->SetAudioInput(kTunedAudioLine);
}


void
SAA713xCard::TuneTV(float frequency)
{
	if (!ProgramTV(frequency, kTVRange))
		return;
	fAudio->SetAudioInput(kTunedAudioLine);
}


// A failed read counts as no signal and prints nothing, but for the line of a card that no
// longer answers.
bool
SAA713xCard::IsSignalPresent()
{
	uint8 status = 0;
	if (!fAnswers)
		return false;
	if (fI2C->Read(kTunerAddress, &status, kTunerStatusSize) != kTunerStatusSize) {
		CheckAnswers();
		return false;
	}

	printf("IsSignalPresent(): read=0x%X\n", static_cast<unsigned>(status));
	return (status & kTunerSignalBit) != 0;
}

SAA713X_BUILD_NAMESPACE_END
