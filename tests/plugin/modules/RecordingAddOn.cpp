// A plug-in whose add-on keeps what the host passes it (the mute flag, the volume, the
// frequency) and answers it back, so that a test sees what the host parsed.
#include "addon/TunecastAddOn.h"

namespace {

class RecordingAddOn : public TunecastAddOn {
public:
	const char*
	Version() override
	{
		return "recording add-on";
	}
	const char*
	Name() override
	{
		return "Recording";
	}
	void
	Open() override
	{
		fOpened = true;
	}
	bool
	IsOpened() override
	{
		return fOpened;
	}
	void
	Close() override
	{
		fOpened = false;
	}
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
		return fMuted;
	}
	void
	Mute(bool mute) override
	{
		fMuted = mute;
	}
	uint32_t
	GetVolume() override
	{
		return fVolume;
	}
	void
	SetVolume(uint32_t volume) override
	{
		fVolume = volume;
	}
	float
	GetFrequency() override
	{
		return static_cast<float>(fFrequency);
	}
	void
	SetFrequency(double megahertz) override
	{
		fFrequency = megahertz;
	}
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

private:
	bool fOpened = false;
	bool fMuted = false;
	uint32_t fVolume = 0;
	double fFrequency = 0;
};

} // namespace


extern "C" __attribute__((visibility("default"))) TunecastAddOn*
instantiate_tunecast_addon(int32_t)
{
	return new RecordingAddOn;
}
