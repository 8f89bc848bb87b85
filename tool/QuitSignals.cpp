// The signals that end the remote-control test.
#include "tool/QuitSignals.h"

#include <pthread.h>
#include <signal.h>

static const int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};


static sigset_t
QuitSignalSet()
{
	sigset_t set;
	sigemptyset(&set);
	for (int quitSignal : kQuitSignals)
		sigaddset(&set, quitSignal);
	return set;
}


// A signal that the program was started with ignored (as nohup does for SIGHUP) stays
// ignored.
static void
SetQuitAction(void (*action)(int))
{
	struct sigaction quit = {};
	quit.sa_handler = action;
	// No SA_RESTART: the key-wait thread's read must return when a signal arrives.
	quit.sa_flags = 0;
	sigemptyset(&quit.sa_mask);
	for (int quitSignal : kQuitSignals) {
		struct sigaction current;
		if (sigaction(quitSignal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
			sigaction(quitSignal, &quit, nullptr);
	}
}


void
HoldQuitSignals(quit_handler handler)
{
	sigset_t set = QuitSignalSet();
	pthread_sigmask(SIG_BLOCK, &set, nullptr);
	SetQuitAction(handler);
}


void
AcceptQuitSignals()
{
	sigset_t set = QuitSignalSet();
	pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}


void
ReleaseQuitSignals()
{
	SetQuitAction(SIG_DFL);
	sigset_t set = QuitSignalSet();
	pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
