// The SAA713x register window: every register of the chip that the system touches, its
// offset from the start of the window, its width, and the bits and fields used in it. Also
// the PCI identity of the supported chips and their power-management configuration bytes.
#ifndef SAA713X_REGISTERS_H
#define SAA713X_REGISTERS_H

#include "platform/Types.h"

// #pragma mark - PCI identity and power management

const uint16 kPhilipsVendorID = 0x1131;
const uint16 kSAA7130DeviceID = 0x7130;
const uint16 kSAA7133DeviceID = 0x7133;
const uint16 kSAA7134DeviceID = 0x7134;
const uint16 kSAA7135DeviceID = 0x7135;

// Configuration-space bytes, always accessed one byte at a time.
const int32 PCI_PM_CONTROL = 0x44; // power-management control/status, low byte
const uint8 kPMStateMask = 0x03;   //   bits 0-1: the power state (kPMStateD0, kPMStateD3)
const int32 PCI_PM_DATA = 0x47;    // power-management data byte (only read)
const int32 kPCIConfigByteSize = 1;

// The chip's register block, at the start of base register 0: the card brings up only a
// memory base register at least this large and aligned to this size.
const uint32 kRegisterWindowSize = 0x400;

// #pragma mark - Register offsets, bits and fields (byte offsets from the window's start)

// Audio selection
const uint32 REG_AUDIO_SOURCE = 0x15B; // 8-bit
const uint8 kAudioSourceMask = 0xC0;   //   bits 6-7: audio source select
const uint8 kAudioSourceShift = 6;
const uint32 REG_AUDIO_LINE = 0x16E; // 8-bit
const uint8 kAudioLineMask = 0x07;   //   bits 0-2: line field
const uint8 kAudioLineBit3 = 0x08;   //   bit 3: set with line field 1

// I2C bus master
const uint32 REG_I2C_ATTR_STATUS = 0x180; // 8-bit
const uint8 kI2CStatusMask = 0x0F;        //   bits 0-3: status (i2c_status)
const uint8 kI2CAttribMask = 0xC0;        //   bits 6-7: attribute (i2c_attr)
const uint8 kI2CAttribShift = 6;
// All ones is never held (bits 4-5 keep what is written, and 0 is): a function that does not
// decode reads it.
const uint8 kI2CAttrStatusAllOnes = 0xFF;
const uint32 REG_I2C_DATA = 0x181;     // 8-bit: the byte sent or received
const uint32 REG_I2C_CLOCK = 0x182;    // 8-bit
const uint8 kI2CClockSelectBit = 0x02; //   bit 1: clock-rate select
const uint8 kI2CClockSelectShift = 1;
const uint8 kI2CClockSelected = 1;  //   the value the I2C engine selects
const uint32 REG_I2C_TIMER = 0x183; // 8-bit
const uint8 kI2CTimerMask = 0x0F;   //   bits 0-3: timer value

// GPIO pins
const uint32 REG_GPIO_MODE = 0x1B0;            // 32-bit: pin modes (set: output)
const uint32 REG_GPIO_RESCAN = 0x1B3;          // 8-bit, the top byte of REG_GPIO_MODE
const uint8 kGPIORescanBit = 0x80;             //   cleared, then set, to sample the pins
const uint32 REG_GPIO_STATUS = 0x1B4;          // 32-bit: the pin status word
const uint32 kGPIOAudioPinsMask = 0x0000E000;  // pins 13-15: the card's audio switch
const uint32 kGPIOAudioPinsOff = 0x00000000;   //   000: off and TV (tool build)
const uint32 kGPIOAudioPinsRadio = 0x00002000; //   001: radio
const uint32 kGPIOAudioPinsTV = 0x00008000;    //   100: while a TV channel is programmed

// The remote-control receiver's pins in REG_GPIO_STATUS, for each remote-control model: the
// pins that carry the key code, and the pin that flags a key down or a key up.
const uint32 kGPIOIRCorvaneCodeMask = 0x0EC00000;   // pins 22, 23, 25, 26, 27
const uint32 kGPIOIRCorvaneKeyDown = 0x00040000;    // pin 18
const uint32 kGPIOIRCinergyCodeMask = 0x0000003F;   // pins 0-5
const uint32 kGPIOIRCinergyKeyUp = 0x00040000;      // pin 18
const uint32 kGPIOIREZTVCodeMask = 0x0000017C;      // pins 2-6, 8
const uint32 kGPIOIREZTVKeyUp = 0x00000002;         // pin 1
const uint32 kGPIOIRAvacsCodeMask = 0x0000001F;     // pins 0-4
const uint32 kGPIOIRAvacsKeyUp = 0x00000020;        // pin 5
const uint32 kGPIOIRAverMediaCodeMask = 0x000007C8; // pins 3, 6-10
const uint32 kGPIOIRAverMediaKeyDown = 0x00000010;  // pin 4
const uint32 kGPIOIRVideoMateCodeMask = 0x0000003F; // pins 0-5
const uint32 kGPIOIRVideoMateKeyUp = 0x00400000;    // pin 22
const uint32 kGPIOIRRawCodeShift = 20; // the add-on build reads the Corvane code pins unpacked

// Output and mode control
const uint32 REG_I2S_OUTPUT = 0x1C0; // 8-bit: nonzero = I2S output enabled
const uint8 kI2SOutputOn = 1;
const uint8 kI2SOutputOff = 0;
const uint32 REG_SPECIAL_MODE = 0x1D0; // 8-bit: peripheral reset control
const uint8 kSpecialModeRunning = 1;
const uint8 kSpecialModeStopped = 0;
const uint32 REG_TEST_MODE = 0x1D1;     // 8-bit
const uint8 kTestModeSelectMask = 0x07; //   bits 0-2: test-mode select
const uint8 kTestModeSelectBit2 = 0x04; //   the only select bit that TestModeSelect passes on
const uint8 kTestModeEnableBit = 0x08;  //   bit 3: test mode enabled
const uint8 kTestModeMask = 0x70;       //   bits 4-6: test mode
const uint8 kTestModeShift = 4;
const uint8 kTestModeBit7 = 0x80;

// Chip control
const uint32 REG_ENABLE_CTRL = 0x2A8; // 32-bit
const uint32 kEnableCtrlWorking = 0xFF00;
const uint32 kEnableCtrlD0 = 1;
const uint32 kEnableCtrlOff = 0;
const uint32 REG_CTRL_2C4 = 0x2C4; // 32-bit
const uint32 REG_CTRL_2C8 = 0x2C8; // 32-bit

// #pragma mark - Alignment

// The 32-bit registers are reached as words at their offsets.
static_assert(REG_GPIO_MODE % sizeof(uint32) == 0, "REG_GPIO_MODE is word aligned");
static_assert(REG_GPIO_STATUS % sizeof(uint32) == 0, "REG_GPIO_STATUS is word aligned");
static_assert(REG_CTRL_2C4 % sizeof(uint32) == 0, "REG_CTRL_2C4 is word aligned");
static_assert(REG_CTRL_2C8 % sizeof(uint32) == 0, "REG_CTRL_2C8 is word aligned");
static_assert(REG_ENABLE_CTRL % sizeof(uint32) == 0, "REG_ENABLE_CTRL is word aligned");

#endif // SAA713X_REGISTERS_H
