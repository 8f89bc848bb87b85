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

const uint8 kStatusMask = 0x0F; // the status field of the attribute/status byte

#endif // CHIP_REGISTERS_H
