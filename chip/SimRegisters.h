// The simulated chip's own view of its register window and PCI configuration space, written
// from the chip's side: every register the model answers, with its offset, width and name,
// the I2C bus master's fields and statuses, and the GPIO latch.
#ifndef SIM_REGISTERS_H
#define SIM_REGISTERS_H

#include "platform/Types.h"

// #pragma mark - Register window (byte offsets from the start of base register 0)

struct sim_register {
	uint32 offset;
	int width;
	const char* name;
};

const uint32 kSimAudioSource = 0x15B;   // 8-bit
const uint32 kSimAudioLine = 0x16E;     // 8-bit
const uint32 kSimI2CAttrStatus = 0x180; // 8-bit: attribute and status of the bus master
const uint32 kSimI2CData = 0x181;       // 8-bit: the byte sent or received
const uint32 kSimI2CClock = 0x182;      // 8-bit
const uint32 kSimI2CTimer = 0x183;      // 8-bit
const uint32 kSimGPIOMode = 0x1B0;      // 32-bit: pin directions (set: output)
const uint32 kSimGPIORescan = 0x1B3;    // 8-bit, the top byte of the mode word
const uint32 kSimGPIOStatus = 0x1B4;    // 32-bit: the latched pins
const uint32 kSimI2SOutput = 0x1C0;     // 8-bit
const uint32 kSimSpecialMode = 0x1D0;   // 8-bit
const uint32 kSimTestMode = 0x1D1;      // 8-bit
const uint32 kSimEnableCtrl = 0x2A8;    // 32-bit
const uint32 kSimCtrl2C4 = 0x2C4;       // 32-bit
const uint32 kSimCtrl2C8 = 0x2C8;       // 32-bit

const sim_register sim_registers[] = {
	{kSimAudioSource, 8, "REG_AUDIO_SOURCE"},
	{kSimAudioLine, 8, "REG_AUDIO_LINE"},
	{kSimI2CAttrStatus, 8, "REG_I2C_ATTR_STATUS"},
	{kSimI2CData, 8, "REG_I2C_DATA"},
	{kSimI2CClock, 8, "REG_I2C_CLOCK"},
	{kSimI2CTimer, 8, "REG_I2C_TIMER"},
	{kSimGPIOMode, 32, "REG_GPIO_MODE"},
	{kSimGPIORescan, 8, "REG_GPIO_RESCAN"},
	{kSimGPIOStatus, 32, "REG_GPIO_STATUS"},
	{kSimI2SOutput, 8, "REG_I2S_OUTPUT"},
	{kSimSpecialMode, 8, "REG_SPECIAL_MODE"},
	{kSimTestMode, 8, "REG_TEST_MODE"},
	{kSimEnableCtrl, 32, "REG_ENABLE_CTRL"},
	{kSimCtrl2C4, 32, "REG_CTRL_2C4"},
	{kSimCtrl2C8, 32, "REG_CTRL_2C8"},
};

// I2C attribute and status register
const uint8 kSimI2CAttrMask = 0xC0; // bits 6-7: the attribute that starts a byte step
const uint8 kSimI2CAttrShift = 6;
const uint8 kSimI2CSpareMask = 0x30;  // bits 4-5: kept as written
const uint8 kSimI2CStatusMask = 0x0F; // bits 0-3: the status

enum sim_i2c_attr {
	SIM_ATTR_NOP = 0,
	SIM_ATTR_STOP = 1,
	SIM_ATTR_CONTINUE = 2,
	SIM_ATTR_START = 3,
};

enum sim_i2c_status {
	SIM_IDLE = 0,
	SIM_DONE_STOP = 1,
	SIM_BUSY = 2,
	SIM_TO_SCL = 3,
	SIM_TO_ARB = 4,
	SIM_DONE_WRITE = 5,
	SIM_DONE_READ = 6,
	SIM_DONE_WRITE_TO = 7,
	SIM_DONE_READ_TO = 8,
	SIM_NO_DEVICE = 9,
	SIM_NO_ACKN = 10,
	SIM_BUS_ERR = 11,
	SIM_ARB_LOST = 12,
	SIM_SEQ_ERR = 13,
	SIM_ST_ERR = 14,
	SIM_SW_ERR = 15,
};

const int kSimI2CStatusCount = 16;

const char* const sim_i2c_status_names[kSimI2CStatusCount] = {
	"IDLE",      "DONE_STOP",     "BUSY",         "TO_SCL",    "TO_ARB",  "DONE_WRITE",
	"DONE_READ", "DONE_WRITE_TO", "DONE_READ_TO", "NO_DEVICE", "NO_ACKN", "BUS_ERR",
	"ARB_LOST",  "SEQ_ERR",       "ST_ERR",       "SW_ERR",
};

inline bool
SimI2CIsError(int status)
{
	return status >= SIM_NO_DEVICE && status <= SIM_ST_ERR;
}

// GPIO
const uint32 kSimGPIORescanBit = 0x80000000; // bit 7 of the rescan byte: 0 then 1 latches
const uint32 kSimGPIOPinsMask = 0x7FFFFFFF;  // mode bits that are pin directions

// #pragma mark - PCI configuration space

// The chips of the family: vendor 0x1131 (Philips) with one of four device ids.
const uint16 kSimChipVendor = 0x1131;
const uint16 kSimChipDevices[] = {0x7130, 0x7133, 0x7134, 0x7135};

const uint32 kSimConfigSize = 256;
const uint32 kSimConfigVendor = 0x00;          // 16-bit
const uint32 kSimConfigDevice = 0x02;          // 16-bit
const uint32 kSimConfigCommand = 0x04;         // 16-bit
const uint32 kSimConfigStatus = 0x06;          // 16-bit
const uint32 kSimConfigRevision = 0x08;        // 8-bit
const uint32 kSimConfigClass = 0x09;           // 3 bytes: interface, subclass, base class
const uint32 kSimConfigBar0 = 0x10;            // 32-bit: address with the flag bits
const uint32 kSimConfigSubsystemVendor = 0x2C; // 16-bit
const uint32 kSimConfigSubsystem = 0x2E;       // 16-bit
const uint32 kSimConfigCapabilities = 0x34;    // 8-bit: the first capability
const uint32 kSimConfigInterruptPin = 0x3D;    // 8-bit
const uint32 kSimConfigPMCapability = 0x40;    // power-management capability: id, next, caps
const uint32 kSimConfigPMControl = 0x44;       // power state in bits 0-1
const uint32 kSimConfigPMData = 0x47;          // data byte
const uint8 kSimPMStateMask = 0x03;            // the bits a write changes in both bytes
const uint8 kSimPMStateD0 = 0x00;
const uint8 kSimPMStateD3 = 0x03;
const uint8 kSimPMNoSoftReset = 0x08; // byte 0x44, bit 3: D3 to D0 keeps the registers

const uint16 kSimCommandMemoryMaster = 0x0006; // memory space and bus master enabled
const uint16 kSimStatusCapabilities = 0x0010;  // a capability list is present
const uint8 kSimClassInterface = 0x00;
const uint8 kSimClassSub = 0x80;  // other multimedia device
const uint8 kSimClassBase = 0x04; // multimedia device
const uint8 kSimPMCapabilityID = 0x01;
const uint16 kSimPMCapabilities = 0x0602; // version 2, D1 and D2 supported

#endif // SIM_REGISTERS_H
