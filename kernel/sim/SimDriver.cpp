// The simulated driver: publishes "/dev/video/saa713x" and answers it from the card that a
// test made active or, where none is, from a card loaded anew at each open from the card
// description that SAA713X_SIM_CARD names (the built-in default card when it names none).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "Device.h"
#include "DriverInterface.h"
#include "KernelKit.h"
#include "SimCard.h"
#include "SimInternal.h"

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


std::unique_ptr<SAA713xSimCard>
load_card()
{
	const char* path = environment(kCardVariable);
	if (path == nullptr)
		return SAA713xSimCard::CreateDefault();

	std::string error;
	std::unique_ptr<SAA713xSimCard> card = SAA713xSimCard::Load(path, &error);
	if (card == nullptr)
		fprintf(stderr, "%s: %s\n", kCardVariable, error.c_str());
	return card;
}


int
sim_open(void*, const char*, int mode, void** cookie)
{
	std::lock_guard<std::recursive_mutex> guard(sLock);
	std::unique_ptr<open_card> opened(new open_card{sActiveCard, nullptr});
	if (opened->card == nullptr) {
		opened->loaded = load_card();
		if (opened->loaded == nullptr)
			return ENOENT;
		const char* trace = environment(kTraceVariable);
		if (trace != nullptr && !opened->loaded->SetTraceFile(trace))
			fprintf(stderr, "%s: cannot open %s\n", kTraceVariable, trace);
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
