// The Corvane2k add-on: the FM radio of an SAA713x card behind the host's add-on interface.
// It owns the card, tunes through it and asks it for the signal; volume, mute and stereo are
// not controlled and answer fixed values.
#ifndef CORVANE2K_H
#define CORVANE2K_H

#include <memory>

#include "addon/TunecastAddOn.h"
#include "driver/BuildNamespace.h"
#include "platform/Types.h"

SAA713X_BUILD_NAMESPACE_BEGIN
class SAA713xCard;
SAA713X_BUILD_NAMESPACE_END

class Corvane2k : public TunecastAddOn {
public:
	explicit Corvane2k(long hostData);
	~Corvane2k() override;

	const char* Version() override;
	const char* Name() override;
	void Open() override;
	bool IsOpened() override;
	void Close() override;
	int32_t InitCheck() override;
	uint32_t GetCapabilities() override;
	bool IsMuted() override;
	void Mute(bool mute) override;
	uint32_t GetVolume() override;
	void SetVolume(uint32_t volume) override;
	float GetFrequency() override;
	void SetFrequency(double megahertz) override;
	bool IsSignalSet() override;
	bool IsSignalStereo() override;

private:
	Corvane2k(const Corvane2k&) = delete;
	Corvane2k& operator=(const Corvane2k&) = delete;
	void NoteCardLost();

	std::unique_ptr<SAA713xCard> fCard;
	float fFrequency;
	int32 fInitStatus;
	bool fOpened;
};

#endif // CORVANE2K_H
