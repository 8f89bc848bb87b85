// The host radio application's add-on interface: the base class that a radio plug-in
// implements and the entry point through which the host creates the add-on. A host includes
// this header alone; it needs nothing else from the project.
#ifndef TUNECAST_ADD_ON_H
#define TUNECAST_ADD_ON_H

#include <cstdint>

// The operations a host calls on an add-on, in the order of their virtual-table slots.
class TunecastAddOn {
public:
	virtual ~TunecastAddOn() {}

	// The add-on's name, version and author credit.
	virtual const char* Version() = 0;
	// The add-on's display name.
	virtual const char* Name() = 0;
	// Opens the radio; the outcome is read with IsOpened().
	virtual void Open() = 0;
	virtual bool IsOpened() = 0;
	virtual void Close() = 0;
	// 0 when the add-on is usable, -1 when it is not.
	virtual int32_t InitCheck() = 0;
	// A bit set of what the add-on supports.
	virtual uint32_t GetCapabilities() = 0;
	virtual bool IsMuted() = 0;
	virtual void Mute(bool mute) = 0;
	virtual uint32_t GetVolume() = 0;
	virtual void SetVolume(uint32_t volume) = 0;
	// The frequency in MHz, in single precision.
	virtual float GetFrequency() = 0;
	virtual void SetFrequency(double megahertz) = 0;
	// True when a signal is present at the current frequency.
	virtual bool IsSignalSet() = 0;
	virtual bool IsSignalStereo() = 0;
};

// The plug-in's one exported symbol, looked up by this name. It creates the add-on with the
// host's integer and always returns an object; the host deletes it through the destructor.
const char kTunecastAddOnEntryPoint[] = "instantiate_tunecast_addon";

extern "C" {
typedef TunecastAddOn* (*instantiate_tunecast_addon_func)(int32_t hostData);
}

#endif // TUNECAST_ADD_ON_H
