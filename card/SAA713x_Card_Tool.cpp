// The tool build's card core: its identity lines and tuner ranges, the initialised query, the
// information dump with the bus scan and the EEPROM, and the tuning operations, which select
// an audio line and leave the audio switch at the radio or the off pattern.
#include "card/SAA713x_Card.h"

#include <cmath>

#include "card/SAA713x_Audio.h"
#include "card/SAA713x_Card_Shared.h"
#include "card/SAA713x_GPIO.h"
#include "card/SAA713x_I2C.h"
#include "card/SAA713x_IR.h"
#include "registers/SAA713x_Registers.h"

SAA713X_BUILD_NAMESPACE_BEGIN

// With the bring-up's IR step, so that every program that brings a card up takes it.
extern "C" const char saa713x_card_build[] = SAA713X_BUILD_NAME;

const bool kBringUpTakesUnknownPowerState = true;


static const card_identity_texts kIdentityTexts = {"Found a 0x%04x device.\n",
												   "RevisionID:  0x%04x\n",
												   "SubVendorID: 0x%04x\nSubDeviceID: 0x%04x\n"};

// N = trunc(16 f) + 660. The radio's upper bound is 108.5 MHz, though its line says 108.
static const double kRadioDividerOffset = 660;
static const uint8 kRadioBand = 0x05;
static const tuner_range kRadioRange = {65.0f, 108.5f, "Radio frequency out of range\n",
										"Must be 65 < freq < 108 [Mhz]. Passed in value was: %f\n"};
static const tuner_range kTVRange = {44.0f, 900.0f, "TV frequency out of range\n",
									 "Must be 44 < freq < 900 [Mhz]. Passed in value was: %f\n"};


bool
SAA713xCard::InitCheck() const
{
	return fInitOk;
}


void
SAA713xCard::SelectIRModel()
{
	fIR->SetIRModel(IR_MODEL_CORVANE);
}


// The tool build also shows what answers on the I2C bus and the EEPROM's contents.
void
SAA713xCard::DumpInitInfo()
{
	if (!fAnswers)
		return;
	PrintIdentity(kIdentityTexts);
	fGPIO->DumpGPIOInfo();
	fI2C->ScanBus();
	if (!CheckAnswers())
		return;
	fI2C->DumpEEPROM();
	CheckAnswers();
}


void
SAA713xCard::TuneFM(float frequency)
{
	if (!fAnswers)
		return;
	CheckTunerRange(frequency, kRadioRange);
	if (!SendTunerCommand(std::trunc(kTunerStepsPerMHz * frequency) + kRadioDividerOffset,
						  kTunerControl, kRadioBand))
		return;

	fAudio->SetAudioInput(kTunedAudioLine);
	fAudio->SetAudioLine(kTunedAudioLine);
	fAudio->SetSwitchPins(kGPIOAudioPinsRadio);
}


void
SAA713xCard::TuneTV(float frequency)
{
	if (!ProgramTV(frequency, kTVRange))
		return;
	fAudio->SetAudioInput(kTunedAudioLine);
	fAudio->SetAudioLine(kTunedAudioLine);
	fAudio->SetSwitchPins(kGPIOAudioPinsOff);
}

SAA713X_BUILD_NAMESPACE_END
