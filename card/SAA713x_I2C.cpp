// The I2C engine: status and attribute steps with their level-2 trace, the bounded waits, the
// bus reset, message transfers with their level-1 summary, the bus scan and the EEPROM dump.
#include "card/SAA713x_I2C.h"

#include <cstdarg>
#include <cstdio>

#include "card/SAA713x_GPIO.h"
#include "card/SAA713x_I2C_Shared.h"
#include "platform/KernelKit.h"
#include "registers/SAA713x_Registers.h"

SAA713X_BUILD_NAMESPACE_BEGIN

// #pragma mark - Names

const char* const i2c_status_string[kI2CStatusCount] = {
	"IDLE",      "DONE_STOP",     "BUSY",         "TO_SCL",    "TO_ARB",  "DONE_WRITE",
	"DONE_READ", "DONE_WRITE_TO", "DONE_READ_TO", "NO_DEVICE", "NO_ACKN", "BUS_ERR",
	"ARB_LOST",  "SEQ_ERR",       "ST_ERR",       "SW_ERR"};

const char* const i2c_attrrib_string[kI2CAttrCount] = {"NOP", "STOP", "CONTINUE", "START"};

static const char* const kUnknownDevice = "an unknown device";
static const uint8 kEEPROMAddress = 0xA0;
static const uint8 kEEPROMStartOffset = 0x00;
static const uint32 kEEPROMBytesPerLine = 16;

// Bus addresses are 8-bit address bytes; bit 0 is the read/write bit.
static const int kLastBusAddress = 0xFE;
static const int kBusAddressStep = 2;
static const uint8 kAddressReadBit = 0x01;

// The bus reset reads the status at most kBusyWaitPolls times, with a sleep of kBusyWaitSleep
// in between. A byte step's wait gives up only when it has read BUSY that often and
// kBusyWaitTimeout has passed since the step began: ten times the longest step at 100 kHz
// (the start condition and the address byte), room for a slave that stretches the clock.
static const int kBusyWaitPolls = 16;
static const bigtime_t kBusyWaitSleep = 5;      // microseconds
static const bigtime_t kBusyWaitTimeout = 1000; // microseconds

// Trace levels, compared for equality: one line per message, or one per register step.
static const uint8 kTraceSummary = 1;
static const uint8 kTraceSteps = 2;


static const char*
StatusName(i2c_status status)
{
	return i2c_status_string[status];
}


static const char*
DeviceName(int address)
{
	for (uint32 i = 0; i < kI2CBuildTexts.deviceCount; i++) {
		if (kI2CBuildTexts.devices[i].address == address)
			return kI2CBuildTexts.devices[i].name;
	}
	return kUnknownDevice;
}


// #pragma mark - Construction


SAA713xI2C::SAA713xI2C(SAA713xGPIO& gpio)
	: fGPIO(&gpio), fVerbosity(0), fStatus(SW_ERR), fReadAllOnes(false),
	  fPacer(kBusyWaitSleep, kBusyWaitPolls, kBusyWaitTimeout)
{
	fGPIO->SetI2CFreq(kI2CClockSelected);
}


SAA713xI2C::~SAA713xI2C() {}


// #pragma mark - Status and attribute


i2c_status
SAA713xI2C::GetStatus()
{
	uint8 read = fGPIO->Read8(REG_I2C_ATTR_STATUS);
	fReadAllOnes = fReadAllOnes || read == kI2CAttrStatusAllOnes;
	fStatus = static_cast<i2c_status>(read & kI2CStatusMask);
	Trace(kTraceSteps, "I2C Status <== %s\n", StatusName(fStatus));
	return fStatus;
}


bool
SAA713xI2C::ReadAllOnes() const
{
	return fReadAllOnes;
}


void
SAA713xI2C::SetStatus(i2c_status status)
{
	Trace(kTraceSteps, "I2C Status ==> %s\n", StatusName(status));
	fGPIO->SetI2CStatus(static_cast<uint8>(status));
}


void
SAA713xI2C::SetAttr(i2c_attr attr)
{
	Trace(kTraceSteps, "I2C Attrib ==> %s\n", i2c_attrrib_string[attr]);
	fGPIO->SetI2CAttrib(static_cast<uint8>(attr << kI2CAttribShift));
	fPacer.StepStarted(attr);
}


bool
SAA713xI2C::IsError(i2c_status status)
{
	return status >= NO_DEVICE && status <= ST_ERR;
}


bool
SAA713xI2C::IsNoDevOrAck(i2c_status status)
{
	return status >= NO_DEVICE && status <= NO_ACKN;
}


bool
SAA713xI2C::IsBusIdle(i2c_status status)
{
	return status >= IDLE && status <= DONE_STOP;
}


bool
SAA713xI2C::IsBusy(i2c_status status)
{
	return status == BUSY;
}


// #pragma mark - Byte steps


// Reads the status right after the attribute write and until the step is over or the pacer's
// rule gives up; between reads the pacer sleeps, or not, by what it has learned.
bool
SAA713xI2C::IsBusyWait()
{
	fPacer.BeginWait();
	for (;;) {
		bool busy = IsBusy(GetStatus());
		if (fReadAllOnes)
			return false;
		if (!fPacer.KeepWaiting(busy))
			return !busy;
		fPacer.Pause();
	}
}


status_t
SAA713xI2C::SendByte(i2c_attr attr, unsigned char data)
{
	fGPIO->SetI2CData(data);
	Trace(kTraceSteps, "I2C Data   ==> 0x%X\n", static_cast<unsigned>(data));

	SetAttr(attr);
	if (!IsBusyWait())
		return B_IO_ERROR;

	return IsError(GetStatus()) || fReadAllOnes ? B_IO_ERROR : B_OK;
}


int32
SAA713xI2C::RecvByte()
{
	SetAttr(CONTINUE);
	if (!IsBusyWait() || IsError(GetStatus()) || fReadAllOnes)
		return B_IO_ERROR;

	uint8 data = fGPIO->GetI2CData();
	Trace(kTraceSteps, "I2C Data   <== 0x%X\n", static_cast<unsigned>(data));
	return data;
}


bool
SAA713xI2C::ResetBus()
{
	Trace(kTraceSteps, "Resetting the I2C Bus\n");

	// Only an error needs clearing; the chip is told so by writing the status back.
	if (fReadAllOnes)
		return false;
	if (!IsError(fStatus))
		return true;

	SetStatus(fStatus);
	if (!Poll(IsError) || !IsBusIdle(fStatus))
		return false;

	SetAttr(NOP);
	return true;
}


// Reads the status until keepPolling no longer holds for it, at most kBusyWaitPolls times,
// sleeping after every read that has to be repeated. False if it never changed.
bool
SAA713xI2C::Poll(bool (*keepPolling)(i2c_status))
{
	for (int poll = 0; poll < kBusyWaitPolls; poll++) {
		if (!keepPolling(GetStatus()))
			return true;
		snooze(kBusyWaitSleep);
	}
	return false;
}


// #pragma mark - Transfers


// A function that reads all ones is not written to: the transfer fails before its first step.
int32
SAA713xI2C::Transfer(i2c_msg msg)
{
	bool idle = IsBusIdle(GetStatus());
	if (fReadAllOnes)
		return ErrorExit();
	if (!idle && !ResetBus())
		return 0;

	bool read = (msg.flags & I2C_MSG_READ) != 0;
	uint8 address = read ? (msg.addr | kAddressReadBit) : msg.addr;
	Trace(kTraceSteps, ">> start xfer\nsend address\n");
	Trace(kTraceSummary, "I2C %s: @ 0x%02X: ", read ? "Read" : "Write",
		  static_cast<unsigned>(address));
	if (SendByte(START, address) != B_OK)
		return ErrorExit();

	bool moved = read ? ReadBytes(msg) : WriteBytes(msg);
	if (!moved)
		return ErrorExit();

	Trace(kTraceSteps, "<< xfer done\n");
	if (!StopStep())
		return ErrorExit();

	Trace(kTraceSummary, "\n");
	return static_cast<int32>(msg.len);
}


int32
SAA713xI2C::Read(unsigned char addr, unsigned char* buf, unsigned long len)
{
	i2c_msg msg = {addr, I2C_MSG_READ, buf, static_cast<uint32>(len)};
	int32 result = Transfer(msg);
	if (result < 0 || static_cast<unsigned long>(result) != len)
		return -1;
	return result;
}


int32
SAA713xI2C::Write(unsigned char addr, unsigned char* buf, unsigned long len)
{
	i2c_msg msg = {addr, I2C_MSG_WRITE, buf, static_cast<uint32>(len)};
	return Transfer(msg);
}


bool
SAA713xI2C::ReadBytes(const i2c_msg& msg)
{
	Trace(kTraceSteps, "read bytes\n");
	for (uint32 i = 0; i < msg.len; i++) {
		int32 data = RecvByte();
		if (data < 0)
			return false;
		Trace(kTraceSummary, "%02X ", static_cast<unsigned>(data));
		msg.buf[i] = static_cast<uint8>(data);
	}
	return true;
}


bool
SAA713xI2C::WriteBytes(const i2c_msg& msg)
{
	Trace(kTraceSteps, "write bytes\n");
	for (uint32 i = 0; i < msg.len; i++) {
		Trace(kTraceSummary, " %02x", static_cast<unsigned>(msg.buf[i]));
		if (SendByte(CONTINUE, msg.buf[i]) != B_OK)
			return false;
	}
	return true;
}


// The stop condition ends the message; the status that ended its wait decides, with no
// further status read.
bool
SAA713xI2C::StopStep()
{
	SetAttr(STOP);
	return IsBusyWait() && !IsError(fStatus);
}


// A failed message is left where the failing step left it, without a stop condition: the
// next transfer finds the bus not idle and resets it.
int32
SAA713xI2C::ErrorExit()
{
	Trace(kTraceSummary, "ERROR: %s\n", StatusName(fStatus));
	return B_IO_ERROR;
}


// One trace line, or a part of one, on the standard output stream when the trace level is
// exactly level.
void
SAA713xI2C::Trace(uint8 level, const char* format, ...) const
{
	if (fVerbosity != level)
		return;

	va_list args;
	va_start(args, format);
	vprintf(format, args);
	va_end(args);
}


// #pragma mark - Bus diagnostics


int32
SAA713xI2C::DumpEEPROM()
{
	uint8 offset = kEEPROMStartOffset;
	int32 result = Write(kEEPROMAddress, &offset, sizeof(offset));
	if (result != static_cast<int32>(sizeof(offset))) {
		printf(kI2CBuildTexts.eepromAddressingError, static_cast<long>(result));
		return -1;
	}

	const uint32 size = kI2CBuildTexts.eepromDumpSize;
	uint8 buffer[kEEPROMSize];
	result = Read(kEEPROMAddress, buffer, size);
	if (result != static_cast<int32>(size)) {
		printf(kI2CBuildTexts.eepromReadingError, static_cast<long>(result));
		return -1;
	}

	for (uint32 i = 0; i < size; i++) {
		if (i % kEEPROMBytesPerLine == 0)
			printf("EEPROM Dump %02lX:", static_cast<unsigned long>(i));
		printf(" %02X", static_cast<unsigned>(buffer[i]));
		if (i % kEEPROMBytesPerLine == kEEPROMBytesPerLine - 1)
			printf("\n");
	}
	return 0;
}


void
SAA713xI2C::ScanBus()
{
	for (int address = 0; address <= kLastBusAddress && !fReadAllOnes; address += kBusAddressStep) {
		uint8 data;
		if (Read(static_cast<uint8>(address), &data, sizeof(data)) >= 0)
			printf("I2CBus Scan: Found %s at adress 0x%X\n", DeviceName(address), address);
	}
}

SAA713X_BUILD_NAMESPACE_END
