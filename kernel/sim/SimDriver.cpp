// The simulated driver: one object per publication, whose hooks reach it only through their
// context and cookie; the process's own driver is published at "/dev/video/saa713x".
#include "kernel/sim/SimDriver.h"

#include <algorithm>
#include <cerrno>

#include "chip/SimCard.h"
#include "kernel/sim/SimDeviceSelection.h"
#include "kernel/sim/SimDriverSide.h"

namespace {

int
OpenHook(void* context, const char*, int mode, void** cookie)
{
	// The context is the driver that Publish handed over as this, so one hook table serves each
	// published driver.
	return static_cast<SAA713xSimDriver*>(context)->Open(mode, cookie);
}


void
CloseHook(void* cookie)
{
	SAA713xSimDriver::Close(cookie);
}


status_t
ControlHook(void* cookie, uint32 op, void* buffer, size_t length)
{
	return SAA713xSimDriver::Control(cookie, op, buffer, length);
}


const device_hooks sHooks = {OpenHook, CloseHook, ControlHook};

} // namespace


// #pragma mark - The platform observer


bool
SAA713xSimDriver::Observer::Snooze(bigtime_t microseconds)
{
	std::lock_guard<std::recursive_mutex> guard(fDriver.fLock);
	SAA713xSimCard* card = fDriver.ObservedCard();
	// Without an observed card the answer is false and no card is called.
	return card != nullptr && card->ObserveSnooze(microseconds);
}


bool
SAA713xSimDriver::Observer::SystemTime(bigtime_t* now)
{
	std::lock_guard<std::recursive_mutex> guard(fDriver.fLock);
	SAA713xSimCard* card = fDriver.ObservedCard();
	return card != nullptr && card->ObserveSystemTime(now);
}


bool
SAA713xSimDriver::Observer::FailThreadCreation()
{
	std::lock_guard<std::recursive_mutex> guard(fDriver.fLock);
	SAA713xSimCard* card = fDriver.ObservedCard();
	return card != nullptr && card->FailThreadCreation();
}


// #pragma mark - Activations


SAA713xSimActivation::SAA713xSimActivation(SAA713xSimActivation&& other)
	: fDriver(other.fDriver), fCard(other.fCard)
{
	// A moved-from activation has no driver, so its End does nothing. Left set, the temporary's
	// destructor would deactivate the card its successor still stands for.
	other.fDriver = nullptr;
}


SAA713xSimActivation&
SAA713xSimActivation::operator=(SAA713xSimActivation&& other)
{
	if (this == &other)
		return *this;
	// The activation held so far ends before its fields are overwritten. Where the right side made
	// another card of the same driver active, Deactivate sees that the old card is no longer the
	// active one and leaves the new one in place.
	End();
	fDriver = other.fDriver;
	fCard = other.fCard;
	other.fDriver = nullptr;
	return *this;
}


SAA713xSimActivation::~SAA713xSimActivation()
{
	End();
}


void
SAA713xSimActivation::End()
{
	if (fDriver != nullptr)
		fDriver->Deactivate(fCard);
	fDriver = nullptr;
}


// #pragma mark - The driver


SAA713xSimDriver::SAA713xSimDriver()
	: fActiveCard(nullptr), fObserver(*this), fSource(SelectSimDevice)
{}


SAA713xSimDriver::~SAA713xSimDriver()
{
	if (!fPublishedPath.empty())
		unpublish_device(fPublishedPath.c_str(), this);
	std::lock_guard<std::recursive_mutex> guard(fLock);
	fActiveCard = nullptr;
	fActiveSide.reset();
	fLoadedCards.clear();
	unset_platform_observer(&fObserver);
}


SAA713xSimDriver&
SAA713xSimDriver::Default()
{
	// Destroyed when the program ends or the plug-in is unloaded.
	static SAA713xSimDriver sDriver;
	return sDriver;
}


SAA713xSimActivation
SAA713xSimDriver::ActivateDefault(SAA713xSimCard& card)
{
	return Default().Activate(card);
}


void
SAA713xSimDriver::Publish(const char* path, device_publisher publish)
{
	fPublishedPath = path;
	publish(path, &sHooks, this);
}


SAA713xSimActivation
SAA713xSimDriver::Activate(SAA713xSimCard& card)
{
	std::lock_guard<std::recursive_mutex> guard(fLock);
	fActiveCard = &card;
	// The new driver side starts without mappings. A side replaced here lives on in the open_card
	// records that share it.
	fActiveSide = std::make_shared<SAA713xSimDriverSide>(card);
	set_platform_observer(&fObserver);
	return SAA713xSimActivation(this, &card);
}


void
SAA713xSimDriver::Deactivate(SAA713xSimCard* card)
{
	std::lock_guard<std::recursive_mutex> guard(fLock);
	if (fActiveCard != card)
		return;
	fActiveCard = nullptr;
	fActiveSide.reset();
	// Cards loaded by opens may still need the observer, which then stays set for the last of
	// them.
	if (ObservedCard() == nullptr)
		unset_platform_observer(&fObserver);
}


int
SAA713xSimDriver::Open(int mode, void** cookie)
{
	std::lock_guard<std::recursive_mutex> guard(fLock);
	// fActiveSide is set and cleared together with fActiveCard, so a null side means that no card
	// is active and this open needs one of its own.
	std::unique_ptr<open_card> opened(new open_card{this, fActiveSide, nullptr});
	if (opened->side == nullptr) {
		opened->loaded = fSource.MakeCard();
		if (opened->loaded == nullptr)
			return ENOENT;
		opened->side = std::make_shared<SAA713xSimDriverSide>(*opened->loaded);
		fLoadedCards.push_back(opened->loaded.get());
		set_platform_observer(&fObserver);
	}

	int error = opened->side->Open(mode);
	if (error != 0) {
		// A card loaded above is already listed and observed, so a refused open must take it out
		// again. With an active card nothing was loaded and Unload returns at once.
		Unload(opened.get());
		return error;
	}
	*cookie = opened.release();
	return 0;
}


void
SAA713xSimDriver::Close(void* cookie)
{
	// Owns the cookie that Open released. Declared before the guard, it is destroyed after the
	// driver's lock is given up.
	std::unique_ptr<open_card> opened(static_cast<open_card*>(cookie));
	opened->side->Close();
	std::lock_guard<std::recursive_mutex> guard(opened->driver->fLock);
	opened->driver->Unload(opened.get());
}


status_t
SAA713xSimDriver::Control(void* cookie, uint32 op, void* buffer, size_t length)
{
	// The cookie's share of the side keeps it alive here, so the driver's lock is not taken; the
	// side takes its own.
	return static_cast<open_card*>(cookie)->side->Control(op, buffer, length);
}


// The card that sees the sleeps and thread creations: the active one, else the card loaded
// last that is still open.
SAA713xSimCard*
SAA713xSimDriver::ObservedCard() const
{
	if (fActiveCard != nullptr)
		return fActiveCard;
	return fLoadedCards.empty() ? nullptr : fLoadedCards.back();
}


// Destroys the card an open loaded, with its driver side, once the observer can no longer
// reach it.
void
SAA713xSimDriver::Unload(open_card* opened)
{
	if (opened->loaded == nullptr)
		return;
	fLoadedCards.erase(std::remove(fLoadedCards.begin(), fLoadedCards.end(), opened->loaded.get()),
					   fLoadedCards.end());
	if (ObservedCard() == nullptr)
		unset_platform_observer(&fObserver);
	// The side goes first because its destructor unmaps through a reference to the card. Leaving
	// both to open_card's destructor would reverse this, as loaded is declared last and so
	// destroyed first.
	opened->side.reset();
	opened->loaded.reset();
}


// #pragma mark - The process's driver


void
publish_kernel_devices()
{
	SAA713xSimDriver::Default().Publish(SAA713X_DEVICE_PATH, publish_kernel_device);
}
