// Test support: the offsets of the chip's registers that the tests read and write on the
// simulated card, written down from the chip's register list and not taken from the card
// library's register map, so that a wrong offset in the library fails an assertion instead of
// agreeing with itself.
#ifndef CHIP_REGISTERS_H
#define CHIP_REGISTERS_H

#include "Types.h"

const uint32 kAudioSource = 0x15B; // 8-bit
const uint32 kAudioLine = 0x16E;   // 8-bit
const uint32 kAttrStatus = 0x180;  // 8-bit: the I2C attribute and status
const uint32 kData = 0x181;        // 8-bit: the I2C data byte
const uint32 kI2CClock = 0x182;    // 8-bit
const uint32 kI2CTimer = 0x183;    // 8-bit
const uint32 kGPIOMode = 0x1B0;    // 32-bit
const uint32 kRescan = 0x1B3;      // 8-bit, the top byte of the GPIO mode word
const uint32 kGPIOStatus = 0x1B4;  // 32-bit
const uint32 kI2SOutput = 0x1C0;   // 8-bit
const uint32 kSpecialMode = 0x1D0; // 8-bit
const uint32 kTestMode = 0x1D1;    // 8-bit
const uint32 kEnableCtrl = 0x2A8;  // 32-bit
const uint32 kCtrl2C4 = 0x2C4;     // 32-bit
const uint32 kCtrl2C8 = 0x2C8;     // 32-bit

// The fields that the tests pick out of those registers.
const uint8 kStatusMask = 0x0F; // attribute/status: bits 0-3, the I2C status
const uint8 kAttribMask = 0xC0; // attribute/status: bits 6-7, the I2C attribute
const uint8 kAttribShift = 6;
const uint8 kClockSelectBit = 0x02;         // I2C clock: bit 1, the clock-rate select
const uint8 kSourceSelectShift = 6;         // audio source: bits 6-7, the source select
const uint32 kAudioSwitchPins = 0x0000E000; // GPIO status and mode: pins 13-15, the audio switch

#endif // CHIP_REGISTERS_H
