// The card object: brings an SAA713x card up (driver, chip search, register window,
// components, control registers), answers identity and power-state queries, and tears the
// card down again when it is destroyed.
#ifndef SAA713X_CARD_H
#define SAA713X_CARD_H

#include <memory>

#include "driver/BuildNamespace.h"
#include "driver/PCIDriver.h"
#include "platform/Types.h"

SAA713X_BUILD_NAMESPACE_BEGIN

class SAA713xAudio;
class SAA713xGPIO;
class SAA713xI2C;
class SAA713xIR;
struct card_identity_texts;
struct tuner_range;

// A frequency in MHz narrowed to the single precision of the tuner operations. A value beyond
// the largest float becomes an infinity of its sign instead of an undefined conversion; the
// tuner operations then report it as out of range.
float FrequencyInSinglePrecision(double megahertz);

// The PCI power states that SetACPIState takes and that GetACPIState reports in bits 0-1.
const uint8 kPMStateD0 = 0; // on
const uint8 kPMStateD3 = 3; // off

class SAA713xCard {
public:
	SAA713xCard();
	virtual ~SAA713xCard();

#ifndef SAA713X_ADDON_BUILD
	bool InitCheck() const;
#else
	bool InitOk() const;
#endif
	bool DevicePresent() const;
	uint16 GetDeviceID() const;
	bool GetPCIInfo();

	// The power-management byte; 0 when it cannot be read, which reads as D0. A card whose
	// bring-up woke its function from a low-power state answers the byte it found there, until
	// the first SetACPIState.
	uint8 GetACPIState();
	// The byte GetACPIState answers; false, after the line SetACPIState prints for it, when it
	// cannot be read, which says nothing of the state.
	bool ReadACPIState(uint8* state);
	// Writes the state into bits 0-1 of the power-management byte, with the three lines of
	// the change; the first line shows the byte GetACPIState answers. False, after one line
	// saying which byte, when a byte cannot be read; the state is then neither printed nor,
	// when the first read fails, changed. False too when the driver refuses the write, which
	// one line after the first says; the lines after it show the byte read back.
	bool SetACPIState(uint8 state);
	// Whether the function decodes register accesses, as far as the card knows: false after a
	// switch that left it in another state or whose byte could not be read back, and once the
	// card no longer answers.
	bool InD0() const;
	// False once a register read all ones where it never holds that value: the card then said
	// in one line what its power state is, and the operation that found it stopped. No register
	// is written after that.
	bool Answers() const;

	void DumpInitInfo();

	// #pragma mark - Tuner
	// Each stops where the card no longer answers (Answers).
	void TuneFM(float frequency);
	void TuneTV(float frequency);
	void TurnOFF();
#ifdef SAA713X_ADDON_BUILD
	// Whether the tuner's status byte reports a station.
	bool IsSignalPresent();
#endif

	// #pragma mark - Remote control
	// The IR receiver's key code as an unsigned byte: its -1 (no new key) arrives as 255.
	uint8 GetIRCode();

private:
	// The card owns its driver client, components and window: a copy would free them twice.
	SAA713xCard(const SAA713xCard&) = delete;
	SAA713xCard& operator=(const SAA713xCard&) = delete;

	// The window's owner unmaps it through the driver client when it goes.
	struct WindowUnmapper {
		PCIDriver* driver;
		void operator()(volatile uint8* window) const;
	};

	// Bring-up runs once, from the constructor; a card that stops in it stays not initialised.
	void Initialize();
	// Stops the chip's processing; the owners then free the parts, the window and the driver.
	void Uninitialize();
	bool ReadPMByte(int32 offset, uint8* value);
	bool ReadPMByteOrReport(int32 offset, const char* name, uint8* value);
	bool WritePMByte(int32 offset, uint8 value);
	void WriteEnableCtrl(uint32 value);
	bool WakeFunction();
	void SelectIRModel();
	void PrintIdentity(const card_identity_texts& texts) const;
	bool SendTunerCommand(double divider, uint8 control, uint8 band);
	bool ProgramTV(float frequency, const tuner_range& range);
	bool CheckAnswers();
	bool WakeFailed(uint8 found, const char* reason);

private:
	// Members go in the reverse of their order here, which is the order of teardown: the IR
	// receiver, the audio router, the I2C engine, the GPIO block, then the window is unmapped,
	// then the driver client is closed and freed.
	std::unique_ptr<PCIDriver> fDriver;
	bool fInitOk;
	PCIInfo fPCIInfo;
	std::unique_ptr<volatile uint8, WindowUnmapper> fRegBase;
	std::unique_ptr<SAA713xGPIO> fGPIO;
	std::unique_ptr<SAA713xI2C> fI2C;
	std::unique_ptr<SAA713xAudio> fAudio;
	std::unique_ptr<SAA713xIR> fIR;
	bool fInD0;          // the function decodes register accesses, as far as the card knows
	uint8 fFoundPMState; // the power-management byte before bring-up woke the function
	bool fReportFound;   // GetACPIState and SetACPIState report fFoundPMState
	bool fAnswers;       // no register has read all ones where it never holds them
};

SAA713X_BUILD_NAMESPACE_END

#endif // SAA713X_CARD_H
