// cardtool: one action per run on the first supported SAA713x card, chosen by the first
// argument.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "card/SAA713x_Card.h"
#include "platform/KernelKit.h"
#include "platform/StandardStreams.h"
#include "tool/QuitSignals.h"

// The name used when the program is started without an invocation path.
static const char* const kDefaultProgName = "cardtool";

static const int kUsageStatus = 1;
static const int kInitFailedStatus = -1;
static const int kDoneStatus = 0;
// An action stopped at the card's power state: a power-management byte could not be read, the
// card could not be brought to D0 for an action that needs it, or it stopped answering.
static const int kPowerFailedStatus = 2;

const char* gProgName = kDefaultProgName;


namespace tool {

// The part of path after its last '/', or the whole path. (The C library declares a
// function of this name and signature, so the tool's own lives in a namespace.)
static const char*
basename(const char* path)
{
	const char* slash = strrchr(path, '/');
	return slash != nullptr ? slash + 1 : path;
}

} // namespace tool


static void
PrintUsage()
{
	printf("Usage: %s [option]\n", gProgName);
	printf("Where [option] can be one of the following:\n\n");
	printf("-h, --help\t\tPrints this help text.\n\n");
	printf("-i, --info\t\tPrints information about any found device.\n");
	printf("-r, --radio Freq\tTurns Radio mode ON, 'Freq' in MHz (ie.: 94.1).\n");
	printf("-t, --tv    Freq\tTurns TV Audio mode ON, 'Freq' in MHz (ie.: 163.25).\n");
	printf("-R, --RC\t\tRead RC codes.\n\n");
	printf("-o, --on\t\tPuts the card into D0 state (ON).\n");
	printf("-O, --off\t\tPuts the card into D3 state (OFF).\n");
	printf("-X, --reset\t\tDo a full reset of the card.\n");
}


// An argument names an option only when it is the long or the short form exactly; the long
// form is tested first.
static bool
IsOption(const char* argument, const char* longForm, const char* shortForm)
{
	return strcmp(argument, longForm) == 0 || strcmp(argument, shortForm) == 0;
}


static bool
IsTuningOption(const char* argument)
{
	return strcmp(argument, "--radio") == 0 || strcmp(argument, "--tv") == 0 ||
		   strcmp(argument, "-r") == 0 || strcmp(argument, "-t") == 0;
}


// Every option but the power options runs on a card in D0. The whole power-management byte
// is compared, not only its state bits. False, after the lines that say why, when the byte
// cannot be read or the card does not read back D0; a refused write whose byte reads back D0
// lets the action run.
static bool
PowerOn(SAA713xCard& card)
{
	uint8 state;
	if (!card.ReadACPIState(&state))
		return false;
	if (state == kPMStateD0)
		return true;
	card.SetACPIState(kPMStateD0);
	return card.InD0();
}


// #pragma mark - Power-off and tuning actions


// The power actions: false when a power-management byte could not be read, and then nothing
// further is done with the state, or when the card did not answer the tuner's off command.
static bool
ResetCard(SAA713xCard& card)
{
	card.TurnOFF();
	return card.Answers() && card.SetACPIState(kPMStateD3) && card.SetACPIState(kPMStateD0);
}


static bool
PowerOff(SAA713xCard& card)
{
	card.TurnOFF();
	return card.Answers() && card.SetACPIState(kPMStateD3);
}


static void
Tune(SAA713xCard& card, const char* option, const char* frequencyText)
{
	// strtod's rules: text that is no number gives 0, trailing text is ignored.
	float frequency = FrequencyInSinglePrecision(strtod(frequencyText, nullptr));
	if (IsOption(option, "--radio", "-r"))
		card.TuneFM(frequency);
	else
		card.TuneTV(frequency);
}


// #pragma mark - Remote-control test

// Raised by the key-wait thread, or by SIGINT, SIGTERM or SIGHUP; the remote-control test
// polls until it is set.
static std::atomic<int32> gQuit(0);
static_assert(std::atomic<int32>::is_always_lock_free, "the signal handler may raise gQuit");

// The platform keeps the first 15 characters of the name.
static const char* const kKeyWaitThreadName = "RadiVerUvudodOvezi";
static const bigtime_t kRCPollPeriod = 50000; // microseconds between two polls


// Waits for a key on the standard input stream, raises gQuit and returns the character read.
// A NUL byte is no key: the thread reads on until another character or the end of input, so
// that the test always keeps a way to end.
static status_t
waitforkey(void* data)
{
	(void)data;
	// A quit signal interrupts the read below: getchar then gives the end-of-input value.
	AcceptQuitSignals();
	int key;
	do {
		key = getchar();
	} while (key == '\0');
	gQuit = 1;
	return key;
}


// The handler of SIGINT, SIGTERM and SIGHUP: it only raises the flag.
static void
RaiseQuit(int)
{
	gQuit = 1;
}


// Prints the keys that the card's IR receiver recognises, polling every 50 ms, until a key
// is hit on the standard input stream or a quit signal arrives. Output that cannot be written
// ends the test at once; main reports it.
static void
RemoteControlTest(SAA713xCard& card)
{
	thread_id thread = spawn_thread(waitforkey, kKeyWaitThreadName, B_LOW_PRIORITY, nullptr);
	if (thread < 0) {
		printf("Coudn't start waitforkey thread, exiting.\n");
		return;
	}
	resume_thread(thread);

	printf("--== Remote Control's keys test ==--\n");
	printf("Press the keys on the Remote Control.\n");
	printf("Hit the Enter key to end the program.\n");
	// Key lines reach a pipe as they happen; a flush with nothing buffered writes nothing.
	if (!flush_standard_output())
		return;
	while (gQuit == 0) {
		card.GetIRCode();
		if (!flush_standard_output())
			return;
		snooze(kRCPollPeriod);
	}
	printf("--== Remote Control's keys test ==--\n");
}


// #pragma mark -


static bool
RunPoweredOn(SAA713xCard& card, const char* option, const char* frequencyText)
{
	if (!PowerOn(card))
		return false;

	if (IsTuningOption(option)) {
		Tune(card, option, frequencyText);
	} else if (IsOption(option, "--info", "-i")) {
		card.DumpInitInfo();
	} else if (IsOption(option, "--RC", "-R")) {
		RemoteControlTest(card);
	}
	return true;
}


// Prints the usage text and exits with the usage status, or the status of a write error.
[[noreturn]] static void
ExitWithUsage()
{
	PrintUsage();
	exit(finish_standard_output(gProgName, kUsageStatus));
}


// Creates the card, runs the option's action on it and destroys it; returns the exit status.
static int
RunOnCard(const char* option, const char* frequencyText)
{
	std::unique_ptr<SAA713xCard> card = std::make_unique<SAA713xCard>();
	if (!card->InitCheck()) {
		card.reset();
		fprintf(stderr, "Failed to initialize SAA713x card. Quitting now.\n");
		return kInitFailedStatus;
	}
	if (!card->DevicePresent())
		return kDoneStatus;

	bool done = true;
	if (IsOption(option, "--reset", "-X")) {
		done = ResetCard(*card);
	} else if (IsOption(option, "--on", "-o")) {
		done = card->SetACPIState(kPMStateD0);
	} else if (IsOption(option, "--off", "-O")) {
		done = PowerOff(*card);
	} else {
		done = RunPoweredOn(*card, option, frequencyText);
	}

	done = done && card->Answers();
	return done ? kDoneStatus : kPowerFailedStatus;
}


int
main(int argc, char** argv)
{
	// Linux hands a program started without an argument vector an empty invocation path.
	const char* path = argc > 0 && argv[0] != nullptr ? argv[0] : "";
	gProgName = path[0] != '\0' ? tool::basename(path) : kDefaultProgName;
	guard_standard_streams();

	if (argc <= 1)
		ExitWithUsage();

	const char* option = argv[1];
	if (IsOption(option, "--help", "-h"))
		ExitWithUsage();
	// A tuning option needs its frequency.
	if (IsTuningOption(option) && argc <= 2)
		ExitWithUsage();

	// A quit signal outside the remote-control test waits until the card is destroyed, then
	// ends the program as it would have at once.
	HoldQuitSignals(RaiseQuit);
	// argv[argc] is null, so the entry after the option may be read.
	int status = finish_standard_output(gProgName, RunOnCard(option, argv[2]));
	ReleaseQuitSignals();
	return status;
}
