// A plug-in whose add-on hears a station at every frequency and loses its card at its third
// signal query, as the radio plug-in does when another program puts the card into D3:
// InitCheck answers -1 from then on. Each query prints its number.
#include <cstdio>

#include "addon/TunecastAddOn.h"

namespace {

const int kQueryThatLosesTheCard = 3;


class LosingAddOn : public TunecastAddOn {
public:
	const char*
	Version() override
	{
		return "losing add-on";
	}
	const char*
	Name() override
	{
		return "Losing";
	}
	void
	Open() override
	{}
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
		return fQueries >= kQueryThatLosesTheCard ? -1 : 0;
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
		return fFrequency;
	}
	void
	SetFrequency(double megahertz) override
	{
		fFrequency = static_cast<float>(megahertz);
	}
	bool
	IsSignalSet() override
	{
		printf("query %d\n", ++fQueries);
		return true;
	}
	bool
	IsSignalStereo() override
	{
		return false;
	}

private:
	int fQueries = 0;
	float fFrequency = 0;
};

} // namespace


extern "C" __attribute__((visibility("default"))) TunecastAddOn*
instantiate_tunecast_addon(int32_t)
{
	return new LosingAddOn;
}
