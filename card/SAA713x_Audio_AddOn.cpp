// The add-on build's audio router: it only plays the radio.
#include "SAA713x_Audio.h"

#include "SAA713x_Registers.h"


// Selects the line, and the pins get the radio pattern whatever the line.
void
SAA713xAudio::SetAudioInput(uint8 input)
{
	SelectLine(input);
	SetAudioPins(kGPIOAudioPinsRadio);
}
