// The Corvane2k add-on: creates the card at once and keeps the last frequency it was given.
// A host may call it from several threads: every operation that reaches the card or the
// add-on's state holds the plug-in's card lock, so that the card's register sequences and I2C
// messages never interleave.
#include "addon/Corvane2k.h"

#include <mutex>

#include "card/SAA713x_Card.h"

static const char* const kVersion = "Corvane 2000 FM v1.0, by the saa713x project";
static const char* const kName = "Corvane 2k FM";

// What the add-on answers to GetCapabilities: it tunes by frequency, reports whether a signal
// is present and answers the stereo query.
static const uint32 kCapabilityTuning = 0x01;
static const uint32 kCapabilitySignal = 0x40;
static const uint32 kCapabilityStereo = 0x80;
static const uint32 kCapabilities = kCapabilityTuning | kCapabilitySignal | kCapabilityStereo;

static const int32 kCardInitialised = 1;
static const int32 kCardNotInitialised = -1;

static const int32_t kInitCheckUsable = 0;
static const int32_t kInitCheckUnusable = -1;

// One lock for every add-on of the plug-in: two add-ons on one card would interleave their
// messages as two threads on one add-on would.
static std::mutex sCardLock;


// #pragma mark - Construction


Corvane2k::Corvane2k(long) : fFrequency(0.0f), fInitStatus(kCardNotInitialised), fOpened(false)
{
	std::lock_guard<std::mutex> guard(sCardLock);
	fCard = std::make_unique<SAA713xCard>();
	if (fCard->InitOk())
		fInitStatus = kCardInitialised;
}


Corvane2k::~Corvane2k()
{
	std::lock_guard<std::mutex> guard(sCardLock);
	fCard.reset();

	// The add-on's last step marks it unusable, though nothing can ask it any more.
	fInitStatus = kCardNotInitialised;
}


// #pragma mark - Identity and state


const char*
Corvane2k::Version()
{
	return kVersion;
}


const char*
Corvane2k::Name()
{
	return kName;
}


void
Corvane2k::Open()
{
	std::lock_guard<std::mutex> guard(sCardLock);
	fOpened = fCard->DevicePresent();
}


bool
Corvane2k::IsOpened()
{
	std::lock_guard<std::mutex> guard(sCardLock);
	return fOpened;
}


void
Corvane2k::Close()
{}


int32_t
Corvane2k::InitCheck()
{
	std::lock_guard<std::mutex> guard(sCardLock);
	return fInitStatus == kCardInitialised ? kInitCheckUsable : kInitCheckUnusable;
}


uint32_t
Corvane2k::GetCapabilities()
{
	return kCapabilities;
}


// #pragma mark - Fixed answers: volume, mute and stereo are not controlled


bool
Corvane2k::IsMuted()
{
	return true;
}


void
Corvane2k::Mute(bool)
{}


uint32_t
Corvane2k::GetVolume()
{
	return 0;
}


void
Corvane2k::SetVolume(uint32_t)
{}


bool
Corvane2k::IsSignalStereo()
{
	return true;
}


// #pragma mark - Tuning


float
Corvane2k::GetFrequency()
{
	std::lock_guard<std::mutex> guard(sCardLock);
	return fFrequency;
}


// The frequency is recorded in single precision whatever the tuner made of it. A card that did
// not initialise has no components, so it is not tuned.
void
Corvane2k::SetFrequency(double megahertz)
{
	float frequency = FrequencyInSinglePrecision(megahertz);
	std::lock_guard<std::mutex> guard(sCardLock);
	if (fInitStatus == kCardInitialised)
		fCard->TuneFM(frequency);
	NoteCardLost();

	fFrequency = frequency;
}


bool
Corvane2k::IsSignalSet()
{
	std::lock_guard<std::mutex> guard(sCardLock);
	if (fInitStatus != kCardInitialised)
		return false;

	bool signal = fCard->IsSignalPresent();
	NoteCardLost();
	return signal;
}


// A card that no longer answers (put into D3 under the add-on, say) makes the add-on unusable:
// InitCheck then says so, and no operation reaches the card again. Called with the lock held.
void
Corvane2k::NoteCardLost()
{
	if (fInitStatus == kCardInitialised && !fCard->Answers())
		fInitStatus = kCardNotInitialised;
}
