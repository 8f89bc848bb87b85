// A plug-in whose add-on, when opened, has a thread of its own take SIGTERM, as a host's
// quit signal may be taken on any thread of the process, and returns once the thread has.
// The thread's end is watched through a relaxed atomic, which orders nothing, so that a race
// between the host's handler and its own reads stays visible to ThreadSanitizer.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "addon/TunecastAddOn.h"

namespace {

const useconds_t kWatchSleep = 1000;

std::atomic<bool> sRaised(false);


class SignallingAddOn : public TunecastAddOn {
public:
	const char*
	Version() override
	{
		return "signalling add-on";
	}
	const char*
	Name() override
	{
		return "Signalling";
	}
	void
	Open() override
	{
		std::thread([] {
			raise(SIGTERM);
			sRaised.store(true, std::memory_order_relaxed);
		}).detach();
		while (!sRaised.load(std::memory_order_relaxed))
			usleep(kWatchSleep);
	}
	bool
	IsOpened() override
	{
		return true;
	}
	void
	Close() override
	{}
	int32_t
	InitCheck() override
	{
		return 0;
	}
	uint32_t
	GetCapabilities() override
	{
		return 0;
	}
	bool
	IsMuted() override
	{
		return false;
	}
	void
	Mute(bool) override
	{}
	uint32_t
	GetVolume() override
	{
		return 0;
	}
	void
	SetVolume(uint32_t) override
	{}
	float
	GetFrequency() override
	{
		return 0;
	}
	void
	SetFrequency(double) override
	{}
	bool
	IsSignalSet() override
	{
		return false;
	}
	bool
	IsSignalStereo() override
	{
		return false;
	}
};

} // namespace


extern "C" __attribute__((visibility("default"))) TunecastAddOn*
instantiate_tunecast_addon(int32_t)
{
	return new SignallingAddOn;
}
