// Test support for the audio router: a router on the simulated card's mapped register window,
// with the registers it shares with other bits preset, and the writes it made.
#ifndef AUDIO_FIXTURE_H
#define AUDIO_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "MappedWindow.h"
#include "SAA713x_Audio.h"
#include "SAA713x_GPIO.h"
#include "SAA713x_Registers.h"
#include "SimCardFixture.h"

// Values with every bit that the router must keep set to a pattern of its own.
const uint8 kPresetAudioSource = 0x6A; // bits 6-7: 01, bits 0-5: 101010
const uint8 kPresetAudioLine = 0x5F;   // bits 4-7: 0101, bit 3 set, bits 0-2: 111
const uint32 kPresetGPIOMode = 0x12344678;
const uint32 kPresetGPIOStatus = 0x5A5A5A5A; // pins 13-15: 010

// One register write the router made.
struct audio_write {
	uint32 offset;
	uint32 value;

	bool
	operator==(const audio_write& other) const
	{
		return offset == other.offset && value == other.value;
	}
};

class AudioRouterTest : public SimCardTest {
protected:
	void
	SetUp() override
	{
		ASSERT_NO_FATAL_FAILURE(fWindow.Map());
		fGPIO = std::make_unique<SAA713xGPIO>(fWindow.Address());
		fAudio = std::make_unique<SAA713xAudio>(*fGPIO, fWindow.Address());

		Card().Poke(REG_AUDIO_SOURCE, 8, kPresetAudioSource);
		Card().Poke(REG_AUDIO_LINE, 8, kPresetAudioLine);
		Card().Poke(REG_GPIO_MODE, 32, kPresetGPIOMode);
		Card().Poke(REG_GPIO_STATUS, 32, kPresetGPIOStatus);
		Card().ClearLog();
	}

	SAA713xAudio&
	Audio()
	{
		return *fAudio;
	}

	uint32
	Register(uint32 offset, int width)
	{
		return Card().Peek(offset, width);
	}

	// The register writes since the last call (or since the presets).
	std::vector<audio_write>
	TakeWrites()
	{
		std::vector<audio_write> writes;
		for (const sim_register_access& access : Card().RegisterAccesses()) {
			if (access.write)
				writes.push_back({access.offset, access.value});
		}
		Card().ClearLog();
		return writes;
	}

	size_t
	AccessCount()
	{
		return Card().RegisterAccesses().size();
	}

private:
	MappedWindow fWindow;
	std::unique_ptr<SAA713xGPIO> fGPIO;
	std::unique_ptr<SAA713xAudio> fAudio;
};

#endif // AUDIO_FIXTURE_H
