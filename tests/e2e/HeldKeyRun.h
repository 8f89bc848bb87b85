// cardtool-sim -R running on a card whose remote holds "Volume +" down, so that a key line
// comes at every poll. Its input stays open: only what the test does ends it.
#ifndef HELD_KEY_RUN_H
#define HELD_KEY_RUN_H

#include <vector>

#include "tests/shared_helpers/Program.h"

class HeldKeyRun {
public:
	// ignoredSignals: signals the program is started with ignored.
	explicit HeldKeyRun(const std::vector<int>& ignoredSignals = {})
		: fCard("pci 1131:7134\ngpio 0x0A040000\n"),
		  fProgram(CARDTOOL_SIM_PATH, Run(fCard, ignoredSignals))
	{}

	RunningProgram&
	Program()
	{
		return fProgram;
	}

private:
	static program_run
	Run(const TemporaryFile& card, const std::vector<int>& ignoredSignals)
	{
		program_run run;
		run.arguments = {"-R"};
		run.environment = {"SAA713X_SIM_CARD=" + card.Path()};
		run.ignored_signals = ignoredSignals;
		return run;
	}

	TemporaryFile fCard;
	RunningProgram fProgram;
};

#endif // HELD_KEY_RUN_H
