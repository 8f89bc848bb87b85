// The audio router, shared by both builds: line selection in REG_AUDIO_SOURCE and
// REG_AUDIO_LINE, and the pattern of GPIO pins 13-15 in REG_GPIO_STATUS with their mode bits in
// REG_GPIO_MODE. Every access is a read-modify-write that keeps the register's other bits. The
// operations of one build are in that build's file.
#include "card/SAA713x_Audio.h"

#include "card/SAA713x_GPIO.h"
#include "registers/SAA713x_Registers.h"

SAA713X_BUILD_NAMESPACE_BEGIN

namespace {

// What line selection writes for one line number.
struct audio_line_setting {
	uint8 source;    // REG_AUDIO_SOURCE bits 6-7, in place
	uint8 line_bit3; // REG_AUDIO_LINE bit 3, in place
	uint8 line;      // REG_AUDIO_LINE bits 0-2
};

const audio_line_setting audio_line_settings[] = {
	{3 << kAudioSourceShift, 0, 2},              // line 0
	{2 << kAudioSourceShift, 0, 0},              // line 1
	{2 << kAudioSourceShift, kAudioLineBit3, 1}, // line 2
};

// Any other line number selects no source: the silent settings.
const audio_line_setting kSilentLine = {0, 0, 0};

const uint8 kLineCount = sizeof(audio_line_settings) / sizeof(audio_line_settings[0]);


const audio_line_setting&
LineSetting(uint8 line)
{
	return line < kLineCount ? audio_line_settings[line] : kSilentLine;
}


const uint32 kKeepAllBits = 0xFFFFFFFF;


void
WriteLineSetting(SAA713xGPIO& gpio, const audio_line_setting& setting)
{
	gpio.Modify8(REG_AUDIO_SOURCE, static_cast<uint8>(~kAudioSourceMask), setting.source);
	gpio.Modify8(REG_AUDIO_LINE, static_cast<uint8>(~kAudioLineBit3), setting.line_bit3);
	gpio.Modify8(REG_AUDIO_LINE, static_cast<uint8>(~kAudioLineMask), setting.line);
}

} // namespace


SAA713xAudio::SAA713xAudio(SAA713xGPIO& gpio) : fGPIO(gpio) {}


SAA713xAudio::~SAA713xAudio() {}


uint8
SAA713xAudio::GetAudioInput() const
{
	return 0;
}


void
SAA713xAudio::SelectLine(uint8 line)
{
	WriteLineSetting(fGPIO, LineSetting(line));
}


// The silent settings: no source, line field 0.
void
SAA713xAudio::SelectSilence()
{
	WriteLineSetting(fGPIO, kSilentLine);
}


void
SAA713xAudio::SetSwitchPins(uint32 pattern)
{
	fGPIO.Modify32(REG_GPIO_STATUS, ~kGPIOAudioPinsMask, pattern);
}


void
SAA713xAudio::SetAudioPins(uint32 pattern)
{
	fGPIO.Modify32(REG_GPIO_MODE, kKeepAllBits, kGPIOAudioPinsMask);
	SetSwitchPins(pattern);
}

SAA713X_BUILD_NAMESPACE_END
