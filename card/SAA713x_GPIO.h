// The accessor layer over the chip's I2C bus master, GPIO pin, I2S output, special-mode and
// test-mode registers. Every getter reads the device again and every setter writes it at once;
// the block keeps nothing but the window's address.
#ifndef SAA713X_GPIO_H
#define SAA713X_GPIO_H

#include "BuildNamespace.h"
#include "SAA713x_Registers.h"
#include "Types.h"

SAA713X_BUILD_NAMESPACE_BEGIN

// The layer's interface names an accessor for every field it covers. GetI2CAttrib, GetI2CFreq,
// the timer pair and the output and mode controls are kept for it, though no program of this
// system calls them.
class SAA713xGPIO {
public:
	explicit SAA713xGPIO(volatile unsigned char* regs);
	virtual ~SAA713xGPIO();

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
	void ModifyByte(volatile uint8* reg, uint8 keep, uint8 set);

private:
	// Three views of the same window: bytes (for the rescan byte), words (the layer's
	// interface keeps this view, though no operation reads it) and the register-map record
	// (for every other register).
	volatile uint8* fRegBase;
	[[maybe_unused]] volatile uint32* fRegWords;
	volatile saa713x_reg_map* fRegMap;
};

SAA713X_BUILD_NAMESPACE_END

#endif // SAA713X_GPIO_H
