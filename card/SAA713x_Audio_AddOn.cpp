// The add-on build's audio router: it only plays the radio.
#include "card/SAA713x_Audio.h"

#include "registers/SAA713x_Registers.h"

SAA713X_BUILD_NAMESPACE_BEGIN

// Selects the line, and the pins get the radio pattern whatever the line.
void
SAA713xAudio::SetAudioInput(uint8 input)
{
	SelectLine(input);
	SetAudioPins(kGPIOAudioPinsRadio);
}

SAA713X_BUILD_NAMESPACE_END
