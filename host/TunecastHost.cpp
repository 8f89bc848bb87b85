// tunecast-host: a small stand-in for the host radio application. It loads a radio plug-in,
// creates its add-on through the entry point, runs the operations named on the command line
// in order, printing one line per result, and deletes the add-on.
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addon/TunecastAddOn.h"
#include "host/BandScan.h"
#include "host/PluginFile.h"
#include "host/PluginSearch.h"
#include "platform/FormattedText.h"
#include "platform/StandardStreams.h"

static const char* const kProgName = "tunecast-host";
static const char* const kHostVersion = TUNECAST_HOST_VERSION;

// What the host passes to the entry point.
static const int32_t kHostData = 0;

static const int kExitOk = 0;
static const int kExitLoadFailed = 1;
static const int kExitUsage = 2;
static const int kExitNoCard = 3; // a scan or seek had no usable card to run on

// The frequencies the host's texts print: whole kHz of 32 bits, not negative.
static const double kHighestFrequency = 2147483; // MHz

// The signals that end a run as a finished one ends, with the add-on deleted; the one that
// arrived, or 0. Each operation, and each step of a scan or seek, asks for it first. The
// handler may run on any thread, an add-on's own among them: a lock-free atomic carries the
// note to the host's thread, where a volatile sig_atomic_t would be a data race.
static const int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
static std::atomic<int> sQuitSignal(0);
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free note");

static const char* const kNoCardText = "%s: %s: the add-on has no usable card (saa713x-list shows "
									   "what stands in the way of a real one)\n";

static int sExitStatus = kExitOk;

// The host option before PLUGIN: the settling time of scans and seeks.
static const char* const kSettleOption = "--settle";
static uint32_t sSettle = kDefaultSettle;

struct operation_call;

static const char* const kRangeHint =
	"FROM:TO:STEP in MHz with 85 <= FROM <= TO <= 108 and 0.01 <= STEP <= 23";

// One operation word of the command line: how its value is read (none when parse is null)
// and what it calls on the add-on.
struct host_operation {
	const char* word;
	const char* valueName;
	const char* valueHint;
	bool (*parse)(const char* text, operation_call& call);
	void (*run)(TunecastAddOn* addOn, const operation_call& call);
};

struct operation_call {
	const host_operation* operation;
	bool flag;
	uint32_t volume;
	double megahertz;
	scan_range range;
};


static const char*
BoolText(bool value)
{
	return value ? "true" : "false";
}


static bool
ParseFlag(const char* text, operation_call& call)
{
	if (strcmp(text, "0") != 0 && strcmp(text, "1") != 0)
		return false;

	call.flag = text[0] == '1';
	return true;
}


// A whole number from 0 to max in decimal digits.
static bool
ParseWholeNumber(const char* text, uint32_t max, uint32_t* value)
{
	if (text[0] < '0' || text[0] > '9')
		return false;

	char* end = nullptr;
	errno = 0;
	unsigned long long number = strtoull(text, &end, 10);
	if (errno != 0 || *end != '\0' || number > max)
		return false;

	*value = static_cast<uint32_t>(number);
	return true;
}


static bool
ParseVolume(const char* text, operation_call& call)
{
	return ParseWholeNumber(text, UINT32_MAX, &call.volume);
}


static bool
ParseFrequency(const char* text, operation_call& call)
{
	return ParseMegahertz(text, &call.megahertz) && call.megahertz <= kHighestFrequency;
}


static bool
ParseRange(const char* text, operation_call& call)
{
	return ParseScanRange(text, &call.range);
}


static void
NoteQuitSignal(int number)
{
	sQuitSignal = number;
}


// Catches the quit signals, restarting the calls they interrupt, so that the operation under
// way ends as it would; one that the host was started with ignored (as nohup does) stays so.
static void
CatchQuitSignals()
{
	struct sigaction quit = {};
	quit.sa_handler = NoteQuitSignal;
	quit.sa_flags = SA_RESTART;
	sigemptyset(&quit.sa_mask);
	for (int number : kQuitSignals) {
		struct sigaction current;
		if (sigaction(number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
			sigaction(number, &quit, nullptr);
	}
}


// Ends the host by the quit signal that arrived, once the add-on is deleted, so that the
// shell sees what ended it.
static void
EndByQuitSignal()
{
	int number = sQuitSignal;
	signal(number, SIG_DFL);
	raise(number);
}


// A scan or seek stops at its next step on a quit signal, or once its output cannot be
// written (a pipe nobody reads any longer); the flush makes each step's lines show that.
static bool
ScanStopped()
{
	return sQuitSignal != 0 || !flush_standard_output();
}


// Whether the standard output and error streams are one terminal. Only then is every line
// that follows a progress line on that terminal one the host prints after wiping it.
static bool
OutputSharesTheTerminal()
{
	struct stat output;
	struct stat error;
	if (!isatty(STDOUT_FILENO) || !isatty(STDERR_FILENO))
		return false;
	if (fstat(STDOUT_FILENO, &output) != 0 || fstat(STDERR_FILENO, &error) != 0)
		return false;
	return output.st_rdev == error.st_rdev;
}


// Scans and seeks show their progress on the standard error stream while the standard output
// stream is that same terminal.
static BandScanner
Scanner(TunecastAddOn* addOn)
{
	return BandScanner(addOn, sSettle, OutputSharesTheTerminal() ? stderr : nullptr, ScanStopped);
}


// A scan or seek on an add-on without a card would find nothing, as on an empty band: it is
// refused instead, and the run ends with a failure status.
static bool
HasUsableCard(TunecastAddOn* addOn, const char* word)
{
	if (addOn->InitCheck() == kInitCheckUsable)
		return true;
	fprintf(stderr, kNoCardText, kProgName, word);
	sExitStatus = kExitNoCard;
	return false;
}


// The operation words, in the order of the add-on interface, then the ones built on it.
static const host_operation kOperations[] = {
	{"version", nullptr, nullptr, nullptr,
	 [](TunecastAddOn* addOn, const operation_call&) {
		 printf("version: %s\n", addOn->Version());
	 }},
	{"name", nullptr, nullptr, nullptr,
	 [](TunecastAddOn* addOn, const operation_call&) { printf("name: %s\n", addOn->Name()); }},
	{"open", nullptr, nullptr, nullptr,
	 [](TunecastAddOn* addOn, const operation_call&) { addOn->Open(); }},
	{"is-opened", nullptr, nullptr, nullptr,
	 [](TunecastAddOn* addOn, const operation_call&) {
		 printf("is-opened: %s\n", BoolText(addOn->IsOpened()));
	 }},
	{"close", nullptr, nullptr, nullptr,
	 [](TunecastAddOn* addOn, const operation_call&) { addOn->Close(); }},
	{"init-check", nullptr, nullptr, nullptr,
	 [](TunecastAddOn* addOn, const operation_call&) {
		 int32_t status = addOn->InitCheck();
		 printf("init-check: %d\n", static_cast<int>(status));
		 if (status != kInitCheckUsable)
			 fprintf(stderr, kNoCardText, kProgName, "init-check");
	 }},
	{"capabilities", nullptr, nullptr, nullptr,
	 [](TunecastAddOn* addOn, const operation_call&) {
		 printf("capabilities: 0x%X\n", static_cast<unsigned>(addOn->GetCapabilities()));
	 }},
	{"is-muted", nullptr, nullptr, nullptr,
	 [](TunecastAddOn* addOn, const operation_call&) {
		 printf("is-muted: %s\n", BoolText(addOn->IsMuted()));
	 }},
	{"mute", "0|1", "0 or 1", ParseFlag,
	 [](TunecastAddOn* addOn, const operation_call& call) { addOn->Mute(call.flag); }},
	{"volume", nullptr, nullptr, nullptr,
	 [](TunecastAddOn* addOn, const operation_call&) {
		 printf("volume: %u\n", static_cast<unsigned>(addOn->GetVolume()));
	 }},
	{"set-volume", "N", "a whole number from 0 to 4294967295", ParseVolume,
	 [](TunecastAddOn* addOn, const operation_call& call) { addOn->SetVolume(call.volume); }},
	{"frequency", nullptr, nullptr, nullptr,
	 [](TunecastAddOn* addOn, const operation_call&) {
		 printf("frequency: %f\n", static_cast<double>(addOn->GetFrequency()));
	 }},
	{"set-frequency", "MHZ", "a frequency in MHz from 0 to 2147483", ParseFrequency,
	 [](TunecastAddOn* addOn, const operation_call& call) { addOn->SetFrequency(call.megahertz); }},
	{"signal", nullptr, nullptr, nullptr,
	 [](TunecastAddOn* addOn, const operation_call&) {
		 printf("signal: %s\n", BoolText(addOn->IsSignalSet()));
	 }},
	{"stereo", nullptr, nullptr, nullptr,
	 [](TunecastAddOn* addOn, const operation_call&) {
		 printf("stereo: %s\n", BoolText(addOn->IsSignalStereo()));
	 }},
	{"scan", nullptr, nullptr, nullptr,
	 [](TunecastAddOn* addOn, const operation_call&) {
		 if (HasUsableCard(addOn, "scan"))
			 Scanner(addOn).Scan(kFMBand);
	 }},
	{"scan", "FROM:TO:STEP", kRangeHint, ParseRange,
	 [](TunecastAddOn* addOn, const operation_call& call) {
		 if (HasUsableCard(addOn, "scan"))
			 Scanner(addOn).Scan(call.range);
	 }},
	{"fine-scan", nullptr, nullptr, nullptr,
	 [](TunecastAddOn* addOn, const operation_call&) {
		 if (HasUsableCard(addOn, "fine-scan"))
			 Scanner(addOn).FineScan(kFMBand);
	 }},
	{"fine-scan", "FROM:TO:STEP", kRangeHint, ParseRange,
	 [](TunecastAddOn* addOn, const operation_call& call) {
		 if (HasUsableCard(addOn, "fine-scan"))
			 Scanner(addOn).FineScan(call.range);
	 }},
	{"seek-up", nullptr, nullptr, nullptr,
	 [](TunecastAddOn* addOn, const operation_call&) {
		 if (HasUsableCard(addOn, "seek-up"))
			 Scanner(addOn).Seek(true, "seek-up");
	 }},
	{"seek-down", nullptr, nullptr, nullptr,
	 [](TunecastAddOn* addOn, const operation_call&) {
		 if (HasUsableCard(addOn, "seek-down"))
			 Scanner(addOn).Seek(false, "seek-down");
	 }},
};


static void
PrintUsage(FILE* stream)
{
	fprintf(stream, "usage: %s [%s MS] PLUGIN [OPERATION ...]\n", kProgName, kSettleOption);
	fprintf(stream, "Loads the radio plug-in file PLUGIN, creates its add-on and runs the "
					"operations in order.\n");
	fprintf(stream, "%s MS: scans and seeks wait MS milliseconds after each tuning (default %u).\n",
			kSettleOption, static_cast<unsigned>(kDefaultSettle));
	fprintf(stream, "operations:");
	for (const host_operation& operation : kOperations) {
		if (operation.parse == nullptr)
			fprintf(stream, " %s", operation.word);
		else
			fprintf(stream, " %s=%s", operation.word, operation.valueName);
	}
	fprintf(stream, "\n");
}


// The operation of the word, the one that takes a value when withValue says so and the word
// has both forms.
static const host_operation*
FindOperation(const std::string& word, bool withValue)
{
	const host_operation* found = nullptr;
	for (const host_operation& operation : kOperations) {
		if (word != operation.word)
			continue;
		if ((operation.parse != nullptr) == withValue)
			return &operation;
		found = found != nullptr ? found : &operation;
	}
	return found;
}


// Reads one operation word (WORD or WORD=VALUE) into call; reports what is wrong on the
// standard error stream.
static bool
ParseOperation(const char* argument, operation_call& call)
{
	const char* equals = strchr(argument, '=');
	std::string word = equals != nullptr ? std::string(argument, equals) : std::string(argument);

	call = operation_call();
	call.operation = FindOperation(word, equals != nullptr);
	if (call.operation == nullptr) {
		fprintf(stderr, "%s: unknown operation '%s' (%s --help lists them)\n", kProgName,
				word.c_str(), kProgName);
		return false;
	}
	if (call.operation->parse == nullptr) {
		if (equals == nullptr)
			return true;
		fprintf(stderr, "%s: %s takes no value\n", kProgName, word.c_str());
		return false;
	}
	if (equals == nullptr) {
		fprintf(stderr, "%s: %s needs a value: %s=%s (%s)\n", kProgName, word.c_str(), word.c_str(),
				call.operation->valueName, call.operation->valueHint);
		return false;
	}
	if (!call.operation->parse(equals + 1, call)) {
		fprintf(stderr, "%s: bad value '%s' for %s: expected %s\n", kProgName, equals + 1,
				word.c_str(), call.operation->valueHint);
		return false;
	}
	return true;
}


int
main(int argc, char** argv)
{
	guard_standard_streams();
	if (argc < 2) {
		PrintUsage(stderr);
		return kExitUsage;
	}
	if (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0) {
		PrintUsage(stdout);
		return finish_standard_output(kProgName, kExitOk);
	}
	if (strcmp(argv[1], "--version") == 0) {
		printf("%s %s\n", kProgName, kHostVersion);
		return finish_standard_output(kProgName, kExitOk);
	}

	int pluginArgument = 1;
	if (strcmp(argv[1], kSettleOption) == 0) {
		if (argc < 3 || !ParseWholeNumber(argv[2], kLongestSettle, &sSettle)) {
			fprintf(stderr, "%s: %s needs MS, whole milliseconds from 0 to %u\n", kProgName,
					kSettleOption, static_cast<unsigned>(kLongestSettle));
			return kExitUsage;
		}
		pluginArgument = 3;
		if (argc <= pluginArgument) {
			PrintUsage(stderr);
			return kExitUsage;
		}
	}

	std::vector<operation_call> calls(argc - pluginArgument - 1);
	for (int i = pluginArgument + 1; i < argc; i++) {
		if (!ParseOperation(argv[i], calls[i - pluginArgument - 1]))
			return kExitUsage;
	}

	const char* plugin = argv[pluginArgument];
	plugin_folders folders = PluginFolders(getenv("TUNECAST_ADDON_PATH"), ProgramPath());
	std::string path = FindPlugin(plugin, folders.searched);
	if (path.empty()) {
		fputs(NotFoundText(kProgName, plugin, folders).c_str(), stderr);
		return kExitLoadFailed;
	}
	if (!CheckPluginFile(kProgName, path))
		return kExitLoadFailed;
	void* image = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (image == nullptr) {
		fprintf(stderr, "%s: cannot load plug-in: %s\n", kProgName, EscapedText(dlerror()).c_str());
		return kExitLoadFailed;
	}

	instantiate_tunecast_addon_func instantiate =
		reinterpret_cast<instantiate_tunecast_addon_func>(dlsym(image, kTunecastAddOnEntryPoint));
	if (instantiate == nullptr) {
		fprintf(stderr, "%s: %s has no entry point %s\n", kProgName, EscapedText(path).c_str(),
				kTunecastAddOnEntryPoint);
		dlclose(image);
		return kExitLoadFailed;
	}

	CatchQuitSignals();
	TunecastAddOn* addOn = instantiate(kHostData);
	if (addOn == nullptr) {
		fprintf(stderr, "%s: the entry point of %s created no add-on\n", kProgName,
				EscapedText(path).c_str());
		dlclose(image);
		if (sQuitSignal != 0)
			EndByQuitSignal();
		return kExitLoadFailed;
	}

	for (const operation_call& call : calls) {
		if (sQuitSignal != 0)
			break;
		bool hadCard = addOn->InitCheck() == kInitCheckUsable;
		call.operation->run(addOn, call);
		// An add-on that lost its card under the operation (a card put into D3, say) failed it.
		if (hadCard && addOn->InitCheck() != kInitCheckUsable) {
			fprintf(stderr, kNoCardText, kProgName, call.operation->word);
			sExitStatus = kExitNoCard;
		}
	}

	delete addOn;
	dlclose(image);
	int status = finish_standard_output(kProgName, sExitStatus);
	if (sQuitSignal != 0)
		EndByQuitSignal();
	return status;
}
