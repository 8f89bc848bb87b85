// The GPIO block, shared by both builds: single volatile accesses of each register's width,
// and read-modify-write cycles that change only the bits an operation owns. Each build's
// information dump is in that build's file.
#include "card/SAA713x_GPIO.h"

#include "platform/RegisterAccess.h"

SAA713X_BUILD_NAMESPACE_BEGIN

static const uint8 kKeepAllBits = 0xFF;

// #pragma mark - Construction


SAA713xGPIO::SAA713xGPIO(volatile unsigned char* regs) : fBase(regs) {}


SAA713xGPIO::~SAA713xGPIO() {}


// #pragma mark - Registers by offset


uint8
SAA713xGPIO::Read8(uint32 offset)
{
	return read_reg8(fBase + offset);
}


void
SAA713xGPIO::Write8(uint32 offset, uint8 value)
{
	write_reg8(fBase + offset, value);
}


uint32
SAA713xGPIO::Read32(uint32 offset)
{
	return read_reg32(Word(offset));
}


void
SAA713xGPIO::Write32(uint32 offset, uint32 value)
{
	write_reg32(Word(offset), value);
}


void
SAA713xGPIO::Modify8(uint32 offset, uint8 keep, uint8 set)
{
	Write8(offset, static_cast<uint8>((Read8(offset) & keep) | set));
}


void
SAA713xGPIO::Modify32(uint32 offset, uint32 keep, uint32 set)
{
	Write32(offset, (Read32(offset) & keep) | set);
}


// #pragma mark - I2C bus master


unsigned char
SAA713xGPIO::GetI2CAttrib()
{
	return Read8(REG_I2C_ATTR_STATUS) & kI2CAttribMask;
}


void
SAA713xGPIO::SetI2CAttrib(unsigned char attrib)
{
	Modify8(REG_I2C_ATTR_STATUS, static_cast<uint8>(~kI2CAttribMask), attrib & kI2CAttribMask);
}


unsigned char
SAA713xGPIO::GetI2CStatus()
{
	return Read8(REG_I2C_ATTR_STATUS) & kI2CStatusMask;
}


void
SAA713xGPIO::SetI2CStatus(unsigned char status)
{
	// Keeps the status bits and clears the attribute (to NOP), then ORs the whole argument in:
	// writing back the status just read is how the chip is told to clear an error.
	Modify8(REG_I2C_ATTR_STATUS, kI2CStatusMask, status);
}


unsigned char
SAA713xGPIO::GetI2CData()
{
	return Read8(REG_I2C_DATA);
}


void
SAA713xGPIO::SetI2CData(unsigned char data)
{
	Write8(REG_I2C_DATA, data);
}


unsigned char
SAA713xGPIO::GetI2CFreq()
{
	return (Read8(REG_I2C_CLOCK) & kI2CClockSelectBit) >> kI2CClockSelectShift;
}


void
SAA713xGPIO::SetI2CFreq(unsigned char freq)
{
	Modify8(REG_I2C_CLOCK, static_cast<uint8>(~kI2CClockSelectBit),
			(freq << kI2CClockSelectShift) & kI2CClockSelectBit);
}


unsigned char
SAA713xGPIO::GetI2CTimer()
{
	return Read8(REG_I2C_TIMER) & kI2CTimerMask;
}


void
SAA713xGPIO::SetI2CTimer(unsigned char timer)
{
	Modify8(REG_I2C_TIMER, static_cast<uint8>(~kI2CTimerMask), timer & kI2CTimerMask);
}


// #pragma mark - GPIO pins


uint32
SAA713xGPIO::GetGPIOStatus()
{
	// Clearing and then setting the rescan bit, in two cycles of their own, makes the status
	// word hold a fresh sample of the pins.
	Modify8(REG_GPIO_RESCAN, static_cast<uint8>(~kGPIORescanBit), 0);
	Modify8(REG_GPIO_RESCAN, kKeepAllBits, kGPIORescanBit);
	return Read32(REG_GPIO_STATUS);
}


// #pragma mark - Output and mode control


bool
SAA713xGPIO::IsI2SOutputEnabled()
{
	return Read8(REG_I2S_OUTPUT) != 0;
}


void
SAA713xGPIO::EnableI2SOutput(bool enable)
{
	Write8(REG_I2S_OUTPUT, enable ? kI2SOutputOn : kI2SOutputOff);
}


void
SAA713xGPIO::PeriphericalReset(bool reset)
{
	Write8(REG_SPECIAL_MODE, reset ? kSpecialModeRunning : kSpecialModeStopped);
}


void
SAA713xGPIO::TestModeSelect(unsigned char select)
{
	// Of the three select bits only bit 2 is taken from the argument; bits 0 and 1 end clear.
	Modify8(REG_TEST_MODE, static_cast<uint8>(~kTestModeSelectMask), select & kTestModeSelectBit2);
}


void
SAA713xGPIO::TestModeEnabled(bool enable)
{
	Modify8(REG_TEST_MODE, static_cast<uint8>(~kTestModeEnableBit),
			enable ? kTestModeEnableBit : 0);
}


void
SAA713xGPIO::TestMode(unsigned char mode)
{
	// Bits 4-6 take the mode; bit 7 ends clear.
	Modify8(REG_TEST_MODE, static_cast<uint8>(~(kTestModeMask | kTestModeBit7)),
			(mode << kTestModeShift) & kTestModeMask);
}


// #pragma mark - Helpers


volatile uint32*
SAA713xGPIO::Word(uint32 offset) const
{
	return reinterpret_cast<volatile uint32*>(fBase + offset);
}

SAA713X_BUILD_NAMESPACE_END
