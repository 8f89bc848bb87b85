// Test support for the card's tuner operations: an initialised card on the simulated card,
// a tuner call run with the standard error stream captured, and the steps the call took as
// the card saw them (writes of the audio-switch pins and the audio source, I2C messages).
#ifndef TUNER_FIXTURE_H
#define TUNER_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AudioPresets.h"
#include "CapturedOutput.h"
#include "SAA713x_Card.h"
#include "SAA713x_Registers.h"
#include "SimCardFixture.h"
#include "TunerCases.h"

const int kAudioPinsShift = 13;
// A status the simulated bus can end a step in: no device answered.
const uint8 kStatusNoDevice = 9;

class TunerTest : public SimCardTest {
protected:
	// Brings the card up on the simulated card as it stands.
	void
	CreateCard()
	{
		fCard = std::make_unique<SAA713xCard>();
#ifdef SAA713X_ADDON_BUILD
		ASSERT_TRUE(fCard->InitOk());
#else
		ASSERT_TRUE(fCard->InitCheck());
#endif
		Card().ClearLog();
	}

	void
	TearDown() override
	{
		fCard.reset();
	}

	SAA713xCard&
	Tuner()
	{
		return *fCard;
	}

	// Runs one tuner call; returns what it wrote to the standard error stream.
	std::string
	Run(tuner_call call, float frequency)
	{
		return CaptureOutput([&] { Call(call, frequency); }).err;
	}

	// The steps since the last ClearLog: "pins 001" for a write of pins 13-15, "source 2"
	// for a write of the audio source field, "i2c 0xC2" for a message.
	std::vector<std::string>
	Steps()
	{
		std::vector<sim_register_access> accesses = Card().RegisterAccesses();
		std::vector<sim_i2c_message> messages = Card().I2CMessages();
		std::vector<std::string> steps;
		char step[32];
		for (const sim_event& event : Card().Events()) {
			if (event.kind == SIM_EVENT_I2C) {
				snprintf(step, sizeof(step), "i2c 0x%02X", messages[event.index].address);
				steps.push_back(step);
			}
			if (event.kind != SIM_EVENT_MMIO || !accesses[event.index].write)
				continue;
			const sim_register_access& access = accesses[event.index];
			if (access.offset == REG_GPIO_STATUS) {
				unsigned pins = (access.value & kGPIOAudioPinsMask) >> kAudioPinsShift;
				snprintf(step, sizeof(step), "pins %u%u%u", (pins >> 2) & 1, (pins >> 1) & 1,
						 pins & 1);
				steps.push_back(step);
			} else if (access.offset == REG_AUDIO_SOURCE) {
				snprintf(step, sizeof(step), "source %u",
						 static_cast<unsigned>(access.value >> kAudioSourceShift));
				steps.push_back(step);
			}
		}
		return steps;
	}

private:
	void
	Call(tuner_call call, float frequency)
	{
		switch (call) {
		case TUNE_FM:
			fCard->TuneFM(frequency);
			break;
		case TUNE_TV:
			fCard->TuneTV(frequency);
			break;
		case TURN_OFF:
			fCard->TurnOFF();
			break;
		}
	}

	std::unique_ptr<SAA713xCard> fCard;
};

// A TunerTest over the rows of a table.
template <typename Row>
class TunerTableTest : public TunerTest, public testing::WithParamInterface<Row> {};

#endif // TUNER_FIXTURE_H
