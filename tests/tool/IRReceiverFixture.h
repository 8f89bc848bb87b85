// Test support for the IR receiver: a receiver on the GPIO block of the simulated card's
// mapped register window, and the card's input pins scripted one word per latch.
#ifndef IR_RECEIVER_FIXTURE_H
#define IR_RECEIVER_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "card/SAA713x_GPIO.h"
#include "card/SAA713x_IR.h"
#include "tests/both_builds/MappedWindow.h"
#include "tests/shared_helpers/CapturedOutput.h"
#include "tests/shared_helpers/SimCardFixture.h"

// What the receiver answered for a run of latches, and what it printed.
struct ir_run {
	std::vector<int> results;
	std::string out;
	std::string err;
};

class IRReceiverTest : public SimCardTest {
protected:
	void
	SetUp() override
	{
		ASSERT_NO_FATAL_FAILURE(fWindow.Map());
		fGPIO = std::make_unique<SAA713xGPIO>(fWindow.Address());
		fReceiver = std::make_unique<SAA713xIR>(*fGPIO);
	}

	SAA713xIR&
	Receiver()
	{
		return *fReceiver;
	}

	// Selects the models in order and returns what was printed on the standard error stream;
	// nothing may appear on the standard output stream.
	std::string
	SelectModels(const std::vector<ir_model>& models)
	{
		captured_output output = CaptureOutput([&] {
			for (ir_model model : models)
				fReceiver->SetIRModel(model);
		});
		EXPECT_EQ(output.out, "");
		return output.err;
	}

	// Sets the input pins to the words, one per latch, and polls the receiver once per word.
	ir_run
	Poll(const std::vector<uint32>& pins)
	{
		Card().SetGPIOScript(pins, false);
		ir_run run;
		captured_output output = CaptureOutput([&] {
			for (size_t i = 0; i < pins.size(); i++)
				run.results.push_back(fReceiver->GetIRCode());
		});
		run.out = output.out;
		run.err = output.err;
		return run;
	}

private:
	MappedWindow fWindow;
	std::unique_ptr<SAA713xGPIO> fGPIO;
	std::unique_ptr<SAA713xIR> fReceiver;
};

#endif // IR_RECEIVER_FIXTURE_H
