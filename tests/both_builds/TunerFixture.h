// Test support for the card's tuner operations: an initialised card on the simulated card,
// a tuner call run with the standard error stream captured, the steps the call took as the
// card saw them (writes of the audio-switch pins and the audio source, I2C messages), and the
// checks that both builds run on their own expectations: the command and range lines of each
// row of the shared table, and the steps and registers of each row of a build's route table.
#ifndef TUNER_FIXTURE_H
#define TUNER_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "card/SAA713x_Card.h"
#include "registers/SAA713x_Registers.h"
#include "tests/both_builds/AudioPresets.h"
#include "tests/both_builds/CardInitialised.h"
#include "tests/both_builds/TunerCases.h"
#include "tests/shared_helpers/CapturedOutput.h"
#include "tests/shared_helpers/SimCardFixture.h"
#include "tests/shared_helpers/TableRow.h"

// #pragma mark - What the builds do differently

// The two lines a tuner call prints for a frequency out of the build's range, up to the
// frequency.
#ifndef SAA713X_ADDON_BUILD
const char* const kRadioRangeLines = "Radio frequency out of range\n"
									 "Must be 65 < freq < 108 [Mhz]. Passed in value was: ";
const char* const kTVRangeLines = "TV frequency out of range\n"
								  "Must be 44 < freq < 900 [Mhz]. Passed in value was: ";

inline const tuner_outcome&
BuildOutcome(const tuner_case& row)
{
	return row.tool;
}
#else
const char* const kRadioRangeLines = "Radio frequency out of range\n"
									 "Must be 85 < freq < 108 [Mhz]. Passed in value was: ";
const char* const kTVRangeLines = "TV frequency out of range\n"
								  "Must be 45 < freq < 800 [Mhz]. Passed in value was: ";

inline const tuner_outcome&
BuildOutcome(const tuner_case& row)
{
	return row.addon;
}
#endif

// #pragma mark - Helpers

const int kAudioPinsShift = 13;
// A status the simulated bus can end a step in: no device answered.
const uint8 kStatusNoDevice = 9;


// The build's range lines, ending in the frequency as printed.
inline std::string
RangeLines(tuner_call call, const char* hertz)
{
	return std::string(call == TUNE_FM ? kRadioRangeLines : kTVRangeLines) + hertz + "\n";
}


// A tuner call from the presets: the steps it takes, in order, and the registers afterwards.
struct route_case : table_row {
	tuner_call call;
	float frequency;
	std::vector<std::string> steps;
	uint32 status; // REG_GPIO_STATUS afterwards
	uint8 source;  // REG_AUDIO_SOURCE afterwards
	uint8 line;    // REG_AUDIO_LINE afterwards
};

// Every call leaves pins 13-15 set in the mode word.
const uint32 kRoutedGPIOMode = 0x1234E678;

// #pragma mark - Fixture

class TunerTest : public SimCardTest {
protected:
	// Brings the card up on the simulated card as it stands.
	void
	CreateCard()
	{
		fCard = std::make_unique<SAA713xCard>();
		ASSERT_TRUE(IsInitialised(*fCard));
		Card().Log().Clear();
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

	// The steps since the log was last cleared: "pins 001" for a write of pins 13-15, "source 2"
	// for a write of the audio source field, "i2c 0xC2" for a message.
	std::vector<std::string>
	Steps()
	{
		std::vector<sim_register_access> accesses = Card().Log().RegisterAccesses();
		std::vector<sim_i2c_message> messages = Card().Log().I2CMessages();
		std::vector<std::string> steps;
		char step[32];
		for (const sim_event& event : Card().Log().Events()) {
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

	// Runs the row's call on a fresh card: the tuner receives this build's command, if any,
	// and the range lines appear where this build's range leaves the frequency out.
	void
	ExpectCommandAndRangeLines(const tuner_case& row)
	{
		ASSERT_NO_FATAL_FAILURE(CreateCard());

		std::string err = Run(row.call, row.frequency);

		const tuner_outcome& outcome = BuildOutcome(row);
		std::vector<std::vector<uint8>> expected;
		if (!outcome.command.empty())
			expected.push_back(outcome.command);
		EXPECT_EQ(Card().TunerCommands(), expected);
		EXPECT_EQ(err, outcome.rangeLines ? RangeLines(row.call, row.hertz) : "");
	}

	// Runs the row's call on a fresh card from the presets: the steps in order, and the other
	// bits of each register kept.
	void
	ExpectRoute(const route_case& row)
	{
		ASSERT_NO_FATAL_FAILURE(CreateCard());
		PresetAudioRegisters(Card());

		Run(row.call, row.frequency);

		EXPECT_EQ(Steps(), row.steps);
		EXPECT_EQ(Card().Peek(REG_GPIO_STATUS, 32), row.status);
		EXPECT_EQ(Card().Peek(REG_GPIO_MODE, 32), kRoutedGPIOMode);
		EXPECT_EQ(Card().Peek(REG_AUDIO_SOURCE, 8), row.source);
		EXPECT_EQ(Card().Peek(REG_AUDIO_LINE, 8), row.line);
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
