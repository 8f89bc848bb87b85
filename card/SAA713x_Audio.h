// The card's audio router: the chip's audio source and line selection, and GPIO pins 13-15,
// which drive the card's audio switch. The tool build can select a line on its own, read the
// line field back and mute; the add-on build only selects an input, always with the radio
// pattern on the pins.
#ifndef SAA713X_AUDIO_H
#define SAA713X_AUDIO_H

#include "driver/BuildNamespace.h"
#include "platform/Types.h"

SAA713X_BUILD_NAMESPACE_BEGIN

class SAA713xGPIO;

class SAA713xAudio {
public:
	explicit SAA713xAudio(SAA713xGPIO& gpio);
	virtual ~SAA713xAudio();

	// Sets GPIO pins 13-15, the audio switch, to a pattern, keeping the status word's other
	// bits; their mode bits are left as they are. The router is the one writer of these pins:
	// the tuning operations set their patterns through it.
	void SetSwitchPins(uint32 pattern);

	// Always 0, reading nothing: the router's interface keeps it, though no program of this
	// system calls it.
	uint8 GetAudioInput() const;
	void SetAudioInput(uint8 input);

#ifndef SAA713X_ADDON_BUILD
	// The raw line field (bits 0-2 of REG_AUDIO_LINE) when it reads 1 or 2, else 0.
	uint8 GetAudioLine() const;
	void SetAudioLine(uint8 line);
	// Returns the mute flag after the call.
	bool Mute(bool muted);
#endif

private:
	void SelectLine(uint8 line);
	void SelectSilence();
	void SetAudioPins(uint32 pattern);

private:
	SAA713xGPIO& fGPIO;
#ifndef SAA713X_ADDON_BUILD
	bool fMuted = true;
#endif
};

SAA713X_BUILD_NAMESPACE_END

#endif // SAA713X_AUDIO_H
