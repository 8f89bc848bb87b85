// The simulated driver: publishes "/dev/video/saa713x" and answers it from the card that a
// test made active or, where none is, from a card made anew at each open from the card
// description that SAA713X_SIM_CARD names (the built-in default card when it names none),
// keeping only the device that SAA713X_PCI_DEVICE names when it is set. The description file
// is read once per process, and the trace file opened once.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Device.h"
#include "DriverInterface.h"
#include "KernelKit.h"
#include "SimCard.h"
#include "SimInternal.h"
#include "SimTrace.h"

namespace {

const char* const kCardVariable = "SAA713X_SIM_CARD";
const char* const kTraceVariable = "SAA713X_SIM_TRACE";

// An open descriptor: the card it talks to, and the card itself when the open loaded it.
struct open_card {
	SAA713xSimCard* card;
	std::unique_ptr<SAA713xSimCard> loaded;
};

// sLock guards the cards below and is held while the observer calls into one of them, so
// that a card is not destroyed under the call.
std::recursive_mutex sLock;
SAA713xSimCard* sActiveCard = nullptr;
std::vector<SAA713xSimCard*> sLoadedCards;


// The card that sees the sleeps and thread creations: the active one, else the card loaded
// last that is still open.
SAA713xSimCard*
observed_card()
{
	if (sActiveCard != nullptr)
		return sActiveCard;
	return sLoadedCards.empty() ? nullptr : sLoadedCards.back();
}


class SAA713xSimObserver : public PlatformObserver {
public:
	bool
	Snooze(bigtime_t microseconds) override
	{
		std::lock_guard<std::recursive_mutex> guard(sLock);
		SAA713xSimCard* card = observed_card();
		return card != nullptr && card->ObserveSnooze(microseconds);
	}

	bool
	SystemTime(bigtime_t* now) override
	{
		std::lock_guard<std::recursive_mutex> guard(sLock);
		SAA713xSimCard* card = observed_card();
		return card != nullptr && card->ObserveSystemTime(now);
	}

	bool
	FailThreadCreation() override
	{
		std::lock_guard<std::recursive_mutex> guard(sLock);
		SAA713xSimCard* card = observed_card();
		return card != nullptr && card->FailThreadCreation();
	}
};

SAA713xSimObserver sObserver;


const char*
environment(const char* name)
{
	const char* value = getenv(name);
	return value != nullptr && value[0] != '\0' ? value : nullptr;
}


// The description file as read at the first open that named it: its text and identity, or
// not readable (said once, on the standard error stream, at that open).
struct description_file {
	std::string path;
	bool readable;
	std::string text;
	struct stat info;
};

std::unique_ptr<description_file> sDescription;
// The trace writer that every card loaded by an open shares.
std::string sTracePath;
std::shared_ptr<SAA713xSimTrace> sTrace;


const description_file&
read_description(const char* path)
{
	if (sDescription != nullptr && sDescription->path == path)
		return *sDescription;
	sDescription.reset(new description_file{path, false, std::string(), {}});
	std::string error;
	sDescription->readable =
		sim_read_description(path, &sDescription->text, &sDescription->info, &error);
	if (!sDescription->readable)
		fprintf(stderr, "%s: %s\n", kCardVariable, error.c_str());
	return *sDescription;
}


// A card parsed from the description, or null; a bad line is reported at the first open.
std::unique_ptr<SAA713xSimCard>
load_card(const char* path)
{
	if (path == nullptr)
		return SAA713xSimCard::CreateDefault();
	const description_file& file = read_description(path);
	if (!file.readable)
		return nullptr;
	std::string error;
	std::unique_ptr<SAA713xSimCard> card = SAA713xSimCard::Parse(file.text, path, &error);
	if (card == nullptr) {
		fprintf(stderr, "%s: %s\n", kCardVariable, error.c_str());
		sDescription->readable = false;
	}
	return card;
}


// The trace writer for the file SAA713X_SIM_TRACE names, opened at the first open that named
// it; null when none is named or it cannot be used (reported then).
std::shared_ptr<SAA713xSimTrace>
trace_writer(const char* cardPath)
{
	const char* path = environment(kTraceVariable);
	if (path == nullptr)
		return nullptr;
	if (path == sTracePath)
		return sTrace;
	sTracePath = path;
	const struct stat* card =
		cardPath != nullptr && sDescription != nullptr ? &sDescription->info : nullptr;
	std::string reason;
	sTrace = SAA713xSimTrace::Open(path, card, &reason);
	if (sTrace == nullptr)
		fprintf(stderr, "%s: cannot open %s (%s)\n", kTraceVariable, path, reason.c_str());
	return sTrace;
}


int
sim_open(void*, const char*, int mode, void** cookie)
{
	std::lock_guard<std::recursive_mutex> guard(sLock);
	std::unique_ptr<open_card> opened(new open_card{sActiveCard, nullptr});
	if (opened->card == nullptr) {
		const char* path = environment(kCardVariable);
		opened->loaded = load_card(path);
		if (opened->loaded == nullptr)
			return ENOENT;
		opened->loaded->ApplyDeviceSelection();
		opened->loaded->SetTrace(trace_writer(path));
		opened->card = opened->loaded.get();
		sLoadedCards.push_back(opened->card);
		set_platform_observer(&sObserver);
	}

	int error = opened->card->Open(mode);
	if (error != 0)
		return error;
	*cookie = opened.release();
	return 0;
}


void
sim_close(void* cookie)
{
	std::unique_ptr<open_card> opened(static_cast<open_card*>(cookie));
	opened->card->Close();
	std::lock_guard<std::recursive_mutex> guard(sLock);
	opened->loaded.reset();
}


status_t
sim_control(void* cookie, uint32 op, void* buffer, size_t length)
{
	return static_cast<open_card*>(cookie)->card->Control(op, buffer, length);
}


const device_hooks kSimHooks = {sim_open, sim_close, sim_control};

} // namespace


void
publish_kernel_devices()
{
	publish_kernel_device(SAA713X_DEVICE_PATH, &kSimHooks, nullptr);
}


void
sim_forget_card(SAA713xSimCard* card)
{
	std::lock_guard<std::recursive_mutex> guard(sLock);
	if (sActiveCard == card)
		sActiveCard = nullptr;
	sLoadedCards.erase(std::remove(sLoadedCards.begin(), sLoadedCards.end(), card),
					   sLoadedCards.end());
	if (observed_card() == nullptr)
		set_platform_observer(nullptr);
}


void
SAA713xSimCard::MakeActive()
{
	std::lock_guard<std::recursive_mutex> guard(sLock);
	sActiveCard = this;
	set_platform_observer(&sObserver);
}


void
SAA713xSimCard::MakeInactive()
{
	std::lock_guard<std::recursive_mutex> guard(sLock);
	if (sActiveCard != this)
		return;
	sActiveCard = nullptr;
	if (observed_card() == nullptr)
		set_platform_observer(nullptr);
}
