// The Corvane2k add-on: the FM radio of an SAA713x card behind the host's add-on interface.
// It owns the card, tunes through it and asks it for the signal; volume, mute and stereo are
// not controlled and answer fixed values.
#ifndef CORVANE2K_H
#define CORVANE2K_H

#include "TunecastAddOn.h"
#include "Types.h"

class SAA713xCard;

class Corvane2k : public TunecastAddOn {
public:
	explicit Corvane2k(long hostData);
	virtual ~Corvane2k();

	virtual const char* Version();
	virtual const char* Name();
	virtual void Open();
	virtual bool IsOpened();
	virtual void Close();
	virtual int32_t InitCheck();
	virtual uint32_t GetCapabilities();
	virtual bool IsMuted();
	virtual void Mute(bool mute);
	virtual uint32_t GetVolume();
	virtual void SetVolume(uint32_t volume);
	virtual float GetFrequency();
	virtual void SetFrequency(double megahertz);
	virtual bool IsSignalSet();
	virtual bool IsSignalStereo();

private:
	Corvane2k(const Corvane2k&) = delete;
	Corvane2k& operator=(const Corvane2k&) = delete;

	SAA713xCard* fCard;
	float fFrequency;
	int32 fInitStatus;
	bool fOpened;
};

#endif // CORVANE2K_H
