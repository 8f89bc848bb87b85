// The audio router: line selection in REG_AUDIO_SOURCE and REG_AUDIO_LINE, and the pattern of
// GPIO pins 13-15 in REG_GPIO_STATUS with their mode bits in REG_GPIO_MODE. Every access is a
// read-modify-write that keeps the register's other bits.
#include "SAA713x_Audio.h"

#include "RegisterAccess.h"
#include "SAA713x_Registers.h"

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


static_assert(REG_GPIO_MODE % sizeof(uint32) == 0, "REG_GPIO_MODE is word aligned");
static_assert(REG_GPIO_STATUS % sizeof(uint32) == 0, "REG_GPIO_STATUS is word aligned");

} // namespace


SAA713xAudio::SAA713xAudio(SAA713xGPIO& gpio, volatile uint8* regs)
	: fGPIO(gpio), fAudioRegs(regs), fGPIORegs(reinterpret_cast<volatile uint32*>(regs))
#ifndef SAA713X_ADDON_BUILD
	  ,
	  fMuted(true)
#endif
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


void
SAA713xAudio::SetAudioPins(uint32 pattern)
{
	volatile uint32* mode = GPIOWord(REG_GPIO_MODE);
	write_reg32(mode, read_reg32(mode) | kGPIOAudioPinsMask);

	volatile uint32* status = GPIOWord(REG_GPIO_STATUS);
	write_reg32(status, (read_reg32(status) & ~kGPIOAudioPinsMask) | pattern);
}


volatile uint32*
SAA713xAudio::GPIOWord(uint32 offset) const
{
	return fGPIORegs + offset / sizeof(uint32);
}


#ifndef SAA713X_ADDON_BUILD
// #pragma mark - Tool build


// Only switches the pins off; the tool build selects its line with SetAudioLine.
void
SAA713xAudio::SetAudioInput(uint8)
{
	SetAudioPins(kGPIOAudioPinsOff);
}


uint8
SAA713xAudio::GetAudioLine() const
{
	uint8 line = read_reg8(register_byte(fAudioRegs, REG_AUDIO_LINE)) & kAudioLineMask;
	return line == 1 || line == 2 ? line : 0;
}


void
SAA713xAudio::SetAudioLine(uint8 line)
{
	SelectLine(line);
}


bool
SAA713xAudio::Mute(bool muted)
{
	if (muted == fMuted)
		return fMuted;

	// The router keeps no record of the path in force before muting, so every change of
	// the flag leaves the silent settings; the next tuning operation selects a path again.
	fMuted = muted;
	WriteLineSetting(fAudioRegs, kSilentLine);
	SetAudioPins(kGPIOAudioPinsOff);
	return fMuted;
}

#else // SAA713X_ADDON_BUILD
// #pragma mark - Add-on build


// The add-on build only plays the radio: the pins get the radio pattern whatever the line.
void
SAA713xAudio::SetAudioInput(uint8 input)
{
	SelectLine(input);
	SetAudioPins(kGPIOAudioPinsRadio);
}

#endif // SAA713X_ADDON_BUILD
