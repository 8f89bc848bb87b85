// The chip's GPIO block: the one way to the registers of the mapped window. It keeps the
// window's base and reaches each register by its offset (SAA713x_Registers.h) with one pair of
// accessors per width, and has the field operations of the I2C bus master, GPIO pin, I2S
// output, special-mode and test-mode registers. Every getter reads the device again and every
// setter writes it at once; the layer keeps nothing but the window's address.
#ifndef SAA713X_GPIO_H
#define SAA713X_GPIO_H

#include "driver/BuildNamespace.h"
#include "platform/Types.h"
#include "registers/SAA713x_Registers.h"

SAA713X_BUILD_NAMESPACE_BEGIN

// The layer's interface names an operation for every field it covers. GetI2CAttrib,
// GetI2CFreq, the timer pair and the output and mode controls are kept for it, though no
// program of this system calls them.
class SAA713xGPIO {
public:
	explicit SAA713xGPIO(volatile unsigned char* regs);
	virtual ~SAA713xGPIO();

	// One access of the register at offset, of the register's width; a 32-bit register's
	// offset is word aligned.
	uint8 Read8(uint32 offset);
	void Write8(uint32 offset, uint8 value);
	uint32 Read32(uint32 offset);
	void Write32(uint32 offset, uint32 value);
	// A read-modify-write cycle: the bits of keep stay as read, then set is ORed in.
	void Modify8(uint32 offset, uint8 keep, uint8 set);
	void Modify32(uint32 offset, uint32 keep, uint32 set);

	// I2C bus master
	unsigned char GetI2CAttrib();
	void SetI2CAttrib(unsigned char attrib);
	unsigned char GetI2CStatus();
	void SetI2CStatus(unsigned char status);
	unsigned char GetI2CData();
	void SetI2CData(unsigned char data);
	unsigned char GetI2CFreq();
	void SetI2CFreq(unsigned char freq);
	unsigned char GetI2CTimer();
	void SetI2CTimer(unsigned char timer);

	// GPIO pins
	uint32 GetGPIOStatus();
	void DumpGPIOInfo();

	// Output and mode control
	bool IsI2SOutputEnabled();
	void EnableI2SOutput(bool enable);
	void PeriphericalReset(bool reset);
	void TestModeSelect(unsigned char select);
	void TestModeEnabled(bool enable);
	void TestMode(unsigned char mode);

private:
	volatile uint32* Word(uint32 offset) const;

private:
	volatile uint8* fBase;
};

SAA713X_BUILD_NAMESPACE_END

#endif // SAA713X_GPIO_H
