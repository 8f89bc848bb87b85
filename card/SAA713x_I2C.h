// The I2C engine: drives the chip's I2C bus master one byte step at a time through the register
// layer, sleeping through most of each step and polling its end, within a bound of time. It moves
// addressed messages and has two bus diagnostics, a scan of every address and a hex dump of the
// card's EEPROM.
#ifndef SAA713X_I2C_H
#define SAA713X_I2C_H

#include "card/SAA713x_I2CPacer.h"
#include "driver/BuildNamespace.h"
#include "platform/Types.h"

SAA713X_BUILD_NAMESPACE_BEGIN

class SAA713xGPIO;

// The status field of the attribute/status register.
enum i2c_status : int32 {
	IDLE = 0,
	DONE_STOP = 1,
	BUSY = 2,
	TO_SCL = 3,
	TO_ARB = 4,
	DONE_WRITE = 5,
	DONE_READ = 6,
	DONE_WRITE_TO = 7,
	DONE_READ_TO = 8,
	NO_DEVICE = 9,
	NO_ACKN = 10,
	BUS_ERR = 11,
	ARB_LOST = 12,
	SEQ_ERR = 13,
	ST_ERR = 14,
	SW_ERR = 15
};

// The attribute that starts a byte step.
enum i2c_attr { NOP = 0, STOP = 1, CONTINUE = 2, START = 3 };

const int kI2CStatusCount = 16;
const int kI2CAttrCount = 4;

#ifdef SAA713X_ADDON_BUILD
// The names of the statuses and attributes, indexed by their values.
extern const char* const (&str_i2c_status)[kI2CStatusCount];
extern const char* const (&str_i2c_attr)[kI2CAttrCount];
#endif

// Message directions; only bit 0 is looked at.
const uint32 I2C_MSG_READ = 1;
const uint32 I2C_MSG_WRITE = 2;

// One message: the device's address byte (read/write bit clear), the direction, and the
// caller's buffer of len bytes.
struct i2c_msg {
	uint8 addr;
	uint32 flags;
	uint8* buf;
	uint32 len;
};

class SAA713xI2C {
public:
	explicit SAA713xI2C(SAA713xGPIO& gpio);
	virtual ~SAA713xI2C();

	// The length on success, -1 on any failure.
	virtual int32 Read(unsigned char addr, unsigned char* buf, unsigned long len);
	// The length on success, 0 when the bus was not idle and could not be reset, B_IO_ERROR
	// when a byte step failed.
	virtual int32 Write(unsigned char addr, unsigned char* buf, unsigned long len);
	// 0 when the dump was printed, -1 on failure.
	virtual int32 DumpEEPROM();
	virtual void ScanBus();

	int32 Transfer(i2c_msg msg);

	i2c_status GetStatus();
	void SetStatus(i2c_status status);
	void SetAttr(i2c_attr attr);

	static bool IsError(i2c_status status);
	static bool IsNoDevOrAck(i2c_status status);
	static bool IsBusIdle(i2c_status status);
	static bool IsBusy(i2c_status status);

	bool IsBusyWait();
	status_t SendByte(i2c_attr attr, unsigned char data);
	int32 RecvByte();
	bool ResetBus();
	// Whether a status read gave all ones, which the register never holds: the function no
	// longer decodes its registers (a card put into D3, or gone). Every step and transfer
	// since then has failed without touching the bus master.
	bool ReadAllOnes() const;

#ifndef SAA713X_ADDON_BUILD
	void SetVerbosity(unsigned char level);
#endif

private:
	bool Poll(bool (*keepPolling)(i2c_status));
	bool ReadBytes(const i2c_msg& msg);
	bool WriteBytes(const i2c_msg& msg);
	bool StopStep();
	int32 ErrorExit();
	void Trace(uint8 level, const char* format, ...) const __attribute__((format(printf, 3, 4)));

private:
	SAA713xGPIO* fGPIO;
	uint8 fVerbosity;
	i2c_status fStatus;
	bool fReadAllOnes;
	SAA713xI2CPacer fPacer;
};

SAA713X_BUILD_NAMESPACE_END

#endif // SAA713X_I2C_H
