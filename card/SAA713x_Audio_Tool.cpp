// The tool build's audio router: an input only switches the pins off, a line is selected on
// its own and read back, and muting leaves the silent settings.
#include "card/SAA713x_Audio.h"

#include "card/SAA713x_GPIO.h"
#include "registers/SAA713x_Registers.h"

SAA713X_BUILD_NAMESPACE_BEGIN

// Only switches the pins off; the tool build selects its line with SetAudioLine.
void
SAA713xAudio::SetAudioInput(uint8)
{
	SetAudioPins(kGPIOAudioPinsOff);
}


uint8
SAA713xAudio::GetAudioLine() const
{
	uint8 line = fGPIO.Read8(REG_AUDIO_LINE) & kAudioLineMask;
	return line == 1 || line == 2 ? line : 0;
}


void
SAA713xAudio::SetAudioLine(uint8 line)
{
	SelectLine(line);
}


bool
SAA713xAudio::Mute(bool muted)
{
	if (muted == fMuted)
		return fMuted;

	// The router keeps no record of the path in force before muting, so every change of
	// the flag leaves the silent settings; the next tuning operation selects a path again.
	fMuted = muted;
	SelectSilence();
	SetAudioPins(kGPIOAudioPinsOff);
	return fMuted;
}

SAA713X_BUILD_NAMESPACE_END
