// Test support for the audio router: a router on the simulated card's mapped register window,
// with the registers it shares with other bits preset, and the writes it made.
#ifndef AUDIO_FIXTURE_H
#define AUDIO_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "card/SAA713x_Audio.h"
#include "card/SAA713x_GPIO.h"
#include "registers/SAA713x_Registers.h"
#include "tests/both_builds/AudioPresets.h"
#include "tests/both_builds/MappedWindow.h"
#include "tests/shared_helpers/SimCardFixture.h"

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
		fAudio = std::make_unique<SAA713xAudio>(*fGPIO);
		PresetAudioRegisters(Card());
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
		for (const sim_register_access& access : Card().Log().RegisterAccesses()) {
			if (access.write)
				writes.push_back({access.offset, access.value});
		}
		Card().Log().Clear();
		return writes;
	}

	size_t
	AccessCount()
	{
		return Card().Log().RegisterAccesses().size();
	}

private:
	MappedWindow fWindow;
	std::unique_ptr<SAA713xGPIO> fGPIO;
	std::unique_ptr<SAA713xAudio> fAudio;
};

#endif // AUDIO_FIXTURE_H
