// cardtool-sim -R running on a card whose remote holds "Volume +" down, so that a key line
// comes at every poll. Its input stays open: only what the test does ends it.
#ifndef HELD_KEY_RUN_H
#define HELD_KEY_RUN_H

#include "Program.h"

class HeldKeyRun {
public:
	HeldKeyRun()
		: fCard("pci 1131:7134\ngpio 0x0A040000\n"), fProgram(CARDTOOL_SIM_PATH, Run(fCard))
	{}

	RunningProgram&
	Program()
	{
		return fProgram;
	}

private:
	static program_run
	Run(const TemporaryFile& card)
	{
		program_run run;
		run.arguments = {"-R"};
		run.environment = {"SAA713X_SIM_CARD=" + card.Path()};
		return run;
	}

	TemporaryFile fCard;
	RunningProgram fProgram;
};

#endif // HELD_KEY_RUN_H
