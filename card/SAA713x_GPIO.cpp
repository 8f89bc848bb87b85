// The GPIO block, shared by both builds: single volatile accesses of each register's width, and
// read-modify-write cycles that change only the bits an operation owns. Each build's
// information dump is in that build's file.
#include "SAA713x_GPIO.h"

#include "RegisterAccess.h"

SAA713X_BUILD_NAMESPACE_BEGIN

static const uint8 kKeepAllBits = 0xFF;

// #pragma mark - Construction


SAA713xGPIO::SAA713xGPIO(volatile unsigned char* regs)
	: fRegBase(regs), fRegWords(reinterpret_cast<volatile uint32*>(regs)),
	  fRegMap(reinterpret_cast<volatile saa713x_reg_map*>(regs))
{}


SAA713xGPIO::~SAA713xGPIO() {}


// #pragma mark - I2C bus master


unsigned char
SAA713xGPIO::GetI2CAttrib()
{
	return read_reg8(&fRegMap->i2c_attr_status) & kI2CAttribMask;
}


void
SAA713xGPIO::SetI2CAttrib(unsigned char attrib)
{
	ModifyByte(&fRegMap->i2c_attr_status, static_cast<uint8>(~kI2CAttribMask),
			   attrib & kI2CAttribMask);
}


unsigned char
SAA713xGPIO::GetI2CStatus()
{
	return read_reg8(&fRegMap->i2c_attr_status) & kI2CStatusMask;
}


void
SAA713xGPIO::SetI2CStatus(unsigned char status)
{
	// Keeps the status bits and clears the attribute (to NOP), then ORs the whole argument in:
	// writing back the status just read is how the chip is told to clear an error.
	ModifyByte(&fRegMap->i2c_attr_status, kI2CStatusMask, status);
}


unsigned char
SAA713xGPIO::GetI2CData()
{
	return read_reg8(&fRegMap->i2c_data);
}


void
SAA713xGPIO::SetI2CData(unsigned char data)
{
	write_reg8(&fRegMap->i2c_data, data);
}


unsigned char
SAA713xGPIO::GetI2CFreq()
{
	return (read_reg8(&fRegMap->i2c_clock) & kI2CClockSelectBit) >> kI2CClockSelectShift;
}


void
SAA713xGPIO::SetI2CFreq(unsigned char freq)
{
	ModifyByte(&fRegMap->i2c_clock, static_cast<uint8>(~kI2CClockSelectBit),
			   (freq << kI2CClockSelectShift) & kI2CClockSelectBit);
}


unsigned char
SAA713xGPIO::GetI2CTimer()
{
	return read_reg8(&fRegMap->i2c_timer) & kI2CTimerMask;
}


void
SAA713xGPIO::SetI2CTimer(unsigned char timer)
{
	ModifyByte(&fRegMap->i2c_timer, static_cast<uint8>(~kI2CTimerMask), timer & kI2CTimerMask);
}


// #pragma mark - GPIO pins


uint32
SAA713xGPIO::GetGPIOStatus()
{
	// Clearing and then setting the rescan bit, in two cycles of their own, makes the status
	// word hold a fresh sample of the pins.
	volatile uint8* rescan = register_byte(fRegBase, REG_GPIO_RESCAN);
	ModifyByte(rescan, static_cast<uint8>(~kGPIORescanBit), 0);
	ModifyByte(rescan, kKeepAllBits, kGPIORescanBit);
	return read_reg32(&fRegMap->gpio_status);
}


// #pragma mark - Output and mode control


bool
SAA713xGPIO::IsI2SOutputEnabled()
{
	return read_reg8(&fRegMap->i2s_output) != 0;
}


void
SAA713xGPIO::EnableI2SOutput(bool enable)
{
	write_reg8(&fRegMap->i2s_output, enable ? kI2SOutputOn : kI2SOutputOff);
}


void
SAA713xGPIO::PeriphericalReset(bool reset)
{
	write_reg8(&fRegMap->special_mode, reset ? kSpecialModeRunning : kSpecialModeStopped);
}


void
SAA713xGPIO::TestModeSelect(unsigned char select)
{
	// Of the three select bits only bit 2 is taken from the argument; bits 0 and 1 end clear.
	ModifyByte(&fRegMap->test_mode, static_cast<uint8>(~kTestModeSelectMask),
			   select & kTestModeSelectBit2);
}


void
SAA713xGPIO::TestModeEnabled(bool enable)
{
	ModifyByte(&fRegMap->test_mode, static_cast<uint8>(~kTestModeEnableBit),
			   enable ? kTestModeEnableBit : 0);
}


void
SAA713xGPIO::TestMode(unsigned char mode)
{
	// Bits 4-6 take the mode; bit 7 ends clear.
	ModifyByte(&fRegMap->test_mode, static_cast<uint8>(~(kTestModeMask | kTestModeBit7)),
			   (mode << kTestModeShift) & kTestModeMask);
}


// #pragma mark - Helpers


void
SAA713xGPIO::ModifyByte(volatile uint8* reg, uint8 keep, uint8 set)
{
	write_reg8(reg, static_cast<uint8>((read_reg8(reg) & keep) | set));
}

SAA713X_BUILD_NAMESPACE_END
