// The audio router, shared by both builds: line selection in REG_AUDIO_SOURCE and
// REG_AUDIO_LINE, and the pattern of GPIO pins 13-15 in REG_GPIO_STATUS with their mode bits in
// REG_GPIO_MODE. Every access is a read-modify-write that keeps the register's other bits. The
// operations of one build are in that build's file.
#include "SAA713x_Audio.h"

#include "RegisterAccess.h"
#include "SAA713x_Registers.h"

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


void
WriteLineSetting(volatile uint8* regs, const audio_line_setting& setting)
{
	volatile uint8* source = register_byte(regs, REG_AUDIO_SOURCE);
	write_reg8(source, (read_reg8(source) & ~kAudioSourceMask) | setting.source);

	volatile uint8* line = register_byte(regs, REG_AUDIO_LINE);
	write_reg8(line, (read_reg8(line) & ~kAudioLineBit3) | setting.line_bit3);
	write_reg8(line, (read_reg8(line) & ~kAudioLineMask) | setting.line);
}

} // namespace


void
set_audio_switch_pins(volatile uint32* window, uint32 pattern)
{
	volatile uint32* status = register_word(window, REG_GPIO_STATUS);
	write_reg32(status, (read_reg32(status) & ~kGPIOAudioPinsMask) | pattern);
}


SAA713xAudio::SAA713xAudio(SAA713xGPIO& gpio, volatile uint8* regs)
	: fGPIO(gpio), fAudioRegs(regs), fGPIORegs(reinterpret_cast<volatile uint32*>(regs))
{}


SAA713xAudio::~SAA713xAudio() {}


uint8
SAA713xAudio::GetAudioInput() const
{
	return 0;
}


void
SAA713xAudio::SelectLine(uint8 line)
{
	WriteLineSetting(fAudioRegs, LineSetting(line));
}


// The silent settings: no source, line field 0.
void
SAA713xAudio::SelectSilence()
{
	WriteLineSetting(fAudioRegs, kSilentLine);
}


void
SAA713xAudio::SetAudioPins(uint32 pattern)
{
	volatile uint32* mode = register_word(fGPIORegs, REG_GPIO_MODE);
	write_reg32(mode, read_reg32(mode) | kGPIOAudioPinsMask);
	set_audio_switch_pins(fGPIORegs, pattern);
}

SAA713X_BUILD_NAMESPACE_END
