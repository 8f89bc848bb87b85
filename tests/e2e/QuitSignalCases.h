// The signals that end a run of cardtool's remote-control test or of tunecast-host as a
// finished one ends: SIGINT, SIGTERM and SIGHUP, one row each.
#ifndef QUIT_SIGNAL_CASES_H
#define QUIT_SIGNAL_CASES_H

#include <signal.h>

#include "tests/shared_helpers/TableRow.h"

struct signal_case : table_row {
	int number;
};

const signal_case kQuitSignals[] = {
	{{"Interrupt"}, SIGINT},
	{{"Terminate"}, SIGTERM},
	{{"HangUp"}, SIGHUP},
};

#endif // QUIT_SIGNAL_CASES_H
