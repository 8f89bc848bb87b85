// Test support: the audio and GPIO registers that the audio router and the tuner operations
// change in part, preset to patterns of their own, so that a test sees which bits were kept.
#ifndef AUDIO_PRESETS_H
#define AUDIO_PRESETS_H

#include "chip/SimCard.h"
#include "registers/SAA713x_Registers.h"

// Values with every bit that the operations must keep set to a pattern of its own.
const uint8 kPresetAudioSource = 0x6A; // bits 6-7: 01, bits 0-5: 101010
const uint8 kPresetAudioLine = 0x5F;   // bits 4-7: 0101, bit 3 set, bits 0-2: 111
const uint32 kPresetGPIOMode = 0x12344678;
const uint32 kPresetGPIOStatus = 0x5A5A5A5A; // pins 13-15: 010


// Writes the presets into the card's registers; the card's log starts afresh after them.
inline void
PresetAudioRegisters(SAA713xSimCard& card)
{
	card.Poke(REG_AUDIO_SOURCE, 8, kPresetAudioSource);
	card.Poke(REG_AUDIO_LINE, 8, kPresetAudioLine);
	card.Poke(REG_GPIO_MODE, 32, kPresetGPIOMode);
	card.Poke(REG_GPIO_STATUS, 32, kPresetGPIOStatus);
	card.Log().Clear();
}

#endif // AUDIO_PRESETS_H
