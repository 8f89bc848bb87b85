// The card object, shared by both builds: bring-up and tear-down, the chip search, identity,
// power state and the tuner steps both builds take. What a build does differently (its texts
// and ranges, the initialised query, the dump and the tuning operations) is in its own file.
#include "card/SAA713x_Card.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "card/SAA713x_Audio.h"
#include "card/SAA713x_Card_Shared.h"
#include "card/SAA713x_GPIO.h"
#include "card/SAA713x_I2C.h"
#include "card/SAA713x_IR.h"
#include "platform/KernelKit.h"
#include "registers/SAA713x_RegisterBlock.h"
#include "registers/SAA713x_Registers.h"

SAA713X_BUILD_NAMESPACE_BEGIN

static const char* const kRegisterAreaName = "SAA713x_Registers";

static const uint16 kSupportedDeviceIDs[] = {kSAA7130DeviceID, kSAA7133DeviceID, kSAA7134DeviceID,
											 kSAA7135DeviceID};

static const uint32 kCtrlCleared = 0;

// Entry 0 of a PCI record's base registers holds the register window.
static const int kRegisterWindowBAR = 0;

// A function moved from a low-power state to D0 answers no access until it has recovered:
// 10 ms from D3hot, the longest, which a kernel driver waits out too.
static const bigtime_t kWakeRecoveryTime = 10000; // microseconds


static bool
IsSupportedDevice(uint16 deviceID)
{
	for (uint16 supported : kSupportedDeviceIDs) {
		if (deviceID == supported)
			return true;
	}
	return false;
}


static bool
HoldsRegisterBlock(const PCIInfo& info)
{
	return FitRegisterBlock(info.base_registers[kRegisterWindowBAR],
							info.base_register_sizes[kRegisterWindowBAR],
							info.base_register_flags[kRegisterWindowBAR]) == REGISTER_BLOCK_FITS;
}


// #pragma mark - Construction


SAA713xCard::SAA713xCard()
	: fInitOk(false), fRegBase(nullptr, WindowUnmapper{nullptr}), fInD0(true),
	  fFoundPMState(kPMStateD0), fReportFound(false), fAnswers(true)
{
	memset(&fPCIInfo, 0, sizeof(fPCIInfo));
	Initialize();
}


// A card whose bring-up stopped early still owns its driver client, which may hold the device
// open: the owners free whatever the bring-up made.
SAA713xCard::~SAA713xCard()
{
	if (fInitOk)
		Uninitialize();
}


void
SAA713xCard::WindowUnmapper::operator()(volatile uint8*) const
{
	driver->UnmapMemory(kRegisterAreaName);
}


void
SAA713xCard::Initialize()
{
	// In the tool build at verbosity 0: only its map and unmap failures.
	fDriver = std::make_unique<PCIDriver>();
	if (!fDriver->OpenDriver())
		return;
	if (!GetPCIInfo())
		return;
	if (!HoldsRegisterBlock(fPCIInfo))
		return;
	if (!WakeFunction())
		return;

	void* window =
		fDriver->MapMemory(kRegisterAreaName, fPCIInfo.base_registers[kRegisterWindowBAR],
						   fPCIInfo.base_register_sizes[kRegisterWindowBAR]);
	if (window == nullptr)
		return;
	fRegBase = std::unique_ptr<volatile uint8, WindowUnmapper>(static_cast<volatile uint8*>(window),
															   WindowUnmapper{fDriver.get()});

	fGPIO = std::make_unique<SAA713xGPIO>(fRegBase.get());
	fI2C = std::make_unique<SAA713xI2C>(*fGPIO);
	fIR = std::make_unique<SAA713xIR>(*fGPIO);
	fAudio = std::make_unique<SAA713xAudio>(*fGPIO);
	SelectIRModel();

	fGPIO->Write32(REG_CTRL_2C4, kCtrlCleared);
	fGPIO->Write32(REG_CTRL_2C8, kCtrlCleared);
	fGPIO->Write32(REG_ENABLE_CTRL, kEnableCtrlWorking);
	fGPIO->Write8(REG_SPECIAL_MODE, kSpecialModeRunning);

	fInitOk = true;
}


void
SAA713xCard::Uninitialize()
{
	// A function in D3 would lose the writes: its registers are left as they are.
	if (fInD0) {
		fGPIO->Write8(REG_SPECIAL_MODE, kSpecialModeStopped);
		fGPIO->Write32(REG_ENABLE_CTRL, kEnableCtrlOff);
	}
	fInitOk = false;
}


// #pragma mark - Identity


bool
SAA713xCard::DevicePresent() const
{
	return IsSupportedDevice(fPCIInfo.device_id);
}


uint16
SAA713xCard::GetDeviceID() const
{
	return fPCIInfo.device_id;
}


bool
SAA713xCard::GetPCIInfo()
{
	for (int32 index = 0; fDriver->GetPCIInfo(index, &fPCIInfo); index++) {
		if (fPCIInfo.vendor_id == kPhilipsVendorID && IsSupportedDevice(fPCIInfo.device_id))
			return true;
	}

	// Keep no trace of the devices that were skipped.
	memset(&fPCIInfo, 0, sizeof(fPCIInfo));
	return false;
}


// #pragma mark - Power state


// A card that woke its function answers the byte it found until the first SetACPIState.
uint8
SAA713xCard::GetACPIState()
{
	if (fReportFound)
		return fFoundPMState;

	uint8 value = 0;
	ReadPMByte(PCI_PM_CONTROL, &value);
	return value;
}


bool
SAA713xCard::ReadACPIState(uint8* state)
{
	if (fReportFound) {
		*state = fFoundPMState;
		return true;
	}
	return ReadPMByteOrReport(PCI_PM_CONTROL, "PM State", state);
}


bool
SAA713xCard::InD0() const
{
	return fInD0;
}


bool
SAA713xCard::Answers() const
{
	return fAnswers;
}


// After a register read all ones: the function no longer decodes, and its power byte says
// whether it was put into a low-power state. One line says which; the card then writes no
// register, its tear-down included.
bool
SAA713xCard::CheckAnswers()
{
	if (!fAnswers || fI2C == nullptr || !fI2C->ReadAllOnes())
		return fAnswers;

	fAnswers = false;
	fInD0 = false;
	uint8 state;
	if (!ReadPMByte(PCI_PM_CONTROL, &state))
		fprintf(stderr,
				"The card does not answer (its registers read all ones), and its power "
				"state cannot be read (PCI configuration byte 0x%02X).\n",
				static_cast<unsigned>(PCI_PM_CONTROL));
	else if ((state & kPMStateMask) != kPMStateD0)
		fprintf(stderr, "The card does not answer: it is in power state D%u (PM State = 0x%x).\n",
				static_cast<unsigned>(state & kPMStateMask), static_cast<unsigned>(state));
	else
		fprintf(stderr, "The card does not answer: its registers read all ones, though its power "
						"state is D0.\n");
	return false;
}


// A byte that could not be read is neither printed nor acted on: one line says so, and the
// steps after it are left out. A write the driver refuses is said in one line too; the byte
// read back then shows what the card holds, and the switch reports failure. REG_ENABLE_CTRL
// is written while the function decodes it: before the move when it is in D0, else after the
// move if that brought it to D0; a function moved to D0 from a low-power state is given its
// recovery time before the byte is read back.
bool
SAA713xCard::SetACPIState(uint8 state)
{
	uint8 oldState = fFoundPMState;
	if (!fReportFound && !ReadPMByteOrReport(PCI_PM_CONTROL, "PM State", &oldState))
		return false;
	fReportFound = false;

	const uint32 enable = state == kPMStateD0 ? kEnableCtrlD0 : kEnableCtrlOff;
	bool enableWritten = fInD0;
	if (enableWritten)
		WriteEnableCtrl(enable);
	fprintf(stderr, "PM State = 0x%x\n", static_cast<unsigned>(oldState));
	bool written =
		WritePMByte(PCI_PM_CONTROL, static_cast<uint8>((oldState & ~kPMStateMask) | state));
	if (!written)
		fprintf(stderr, "Failed to write the PM State (PCI configuration byte 0x%02X).\n",
				static_cast<unsigned>(PCI_PM_CONTROL));
	else if (!enableWritten && state == kPMStateD0)
		snooze(kWakeRecoveryTime);

	// Until the byte is read back the state is not known: no register is written.
	fInD0 = false;
	uint8 newState;
	if (!ReadPMByteOrReport(PCI_PM_CONTROL, "PM State", &newState))
		return false;
	fInD0 = (newState & kPMStateMask) == kPMStateD0;
	if (!enableWritten && fInD0)
		WriteEnableCtrl(enable);
	fprintf(stderr, "PM State is now = 0x%x\n", static_cast<unsigned>(newState));

	uint8 data;
	if (!ReadPMByteOrReport(PCI_PM_DATA, "PM Data", &data))
		return false;
	fprintf(stderr, "And PM Data is now = 0x%x\n", static_cast<unsigned>(data));
	return written;
}


// #pragma mark - Dump


void
SAA713xCard::PrintIdentity(const card_identity_texts& texts) const
{
	if (!DevicePresent())
		return;

	printf(texts.found, static_cast<unsigned>(fPCIInfo.device_id));
	printf(texts.revision, static_cast<unsigned>(fPCIInfo.revision));
	printf(texts.subsystem, static_cast<unsigned>(fPCIInfo.subsystem_vendor_id),
		   static_cast<unsigned>(fPCIInfo.subsystem_id));
}


// #pragma mark - Tuner

static const uint32 kTunerCommandSize = 4;
static const uint32 kTunerDividerMask = 0x7FFF;
static const uint32 kTunerDividerHighShift = 8;
static const uint32 kTunerDividerLowMask = 0xFF;
static const uint8 kTunerOffControl = 0x81;
static const uint8 kTunerOffBand = 0x00;
static const double kTunerOffDivider = 0;

// The TV divider's offset and bands: a frequency must lie above a band's top to reach the next
// band.
static const double kTVDividerOffset = 724;
static const float kTVLowBandTop = 165.0f;
static const float kTVMidBandTop = 445.0f;
static const uint8 kTVLowBand = 0x01;
static const uint8 kTVMidBand = 0x02;
static const uint8 kTVHighBand = 0x08;

// The input switched to for off.
static const uint8 kOffAudioInput = 1;

static const double kHertzPerMHz = 1000000.0;


float
FrequencyInSinglePrecision(double megahertz)
{
	const double largest = std::numeric_limits<float>::max();
	const float infinity = std::numeric_limits<float>::infinity();

	if (megahertz > largest)
		return infinity;
	if (megahertz < -largest)
		return -infinity;
	return static_cast<float>(megahertz);
}


void
CheckTunerRange(float frequency, const tuner_range& range)
{
	if (frequency >= range.lowest && frequency <= range.highest)
		return;

	fprintf(stderr, "%s", range.error);
	fprintf(stderr, range.limits, frequency * kHertzPerMHz);
}


static uint8
TVBand(float frequency)
{
	if (frequency > kTVMidBandTop)
		return kTVHighBand;
	if (frequency > kTVLowBandTop)
		return kTVMidBand;
	return kTVLowBand;
}


static double
TVDivider(float frequency)
{
	return std::trunc(kTunerStepsPerMHz * frequency) + kTVDividerOffset;
}


void
SAA713xCard::TurnOFF()
{
	if (!fAnswers)
		return;
	fAudio->SetAudioInput(kOffAudioInput);
	SendTunerCommand(kTunerOffDivider, kTunerOffControl, kTunerOffBand);
}


// The divider is computed in double precision, where every float frequency scales exactly.
// One that is not a number or does not fit the 32-bit integer the command is built from has
// no defined conversion: nothing is sent for it (its range lines have been printed). False
// when the card no longer answers.
bool
SAA713xCard::SendTunerCommand(double divider, uint8 control, uint8 band)
{
	if (!fAnswers)
		return false;
	if (!(divider >= std::numeric_limits<int32>::min() &&
		  divider <= std::numeric_limits<int32>::max()))
		return true;

	uint32 bits = static_cast<uint32>(static_cast<int32>(divider)) & kTunerDividerMask;
	uint8 command[kTunerCommandSize] = {static_cast<uint8>(bits >> kTunerDividerHighShift),
										static_cast<uint8>(bits & kTunerDividerLowMask), control,
										band};
	fI2C->Write(kTunerAddress, command, kTunerCommandSize);
	return CheckAnswers();
}


// The steps both builds take first to tune TV: the pins' TV pattern while the tuner is
// programmed, the range check and the command. False when the card no longer answers.
bool
SAA713xCard::ProgramTV(float frequency, const tuner_range& range)
{
	if (!fAnswers)
		return false;
	fAudio->SetSwitchPins(kGPIOAudioPinsTV);
	CheckTunerRange(frequency, range);
	return SendTunerCommand(TVDivider(frequency), kTunerControl, TVBand(frequency));
}


// #pragma mark - Private


bool
SAA713xCard::ReadPMByte(int32 offset, uint8* value)
{
	if (fDriver == nullptr)
		return false;

	uint32 read = 0;
	if (fDriver->ReadPCIConfig(fPCIInfo.bus, fPCIInfo.device, fPCIInfo.function, offset,
							   kPCIConfigByteSize, &read) != B_OK)
		return false;
	*value = static_cast<uint8>(read);
	return true;
}


bool
SAA713xCard::ReadPMByteOrReport(int32 offset, const char* name, uint8* value)
{
	if (ReadPMByte(offset, value))
		return true;

	fprintf(stderr, "Failed to read the %s (PCI configuration byte 0x%02X).\n", name,
			static_cast<unsigned>(offset));
	return false;
}


// A card without a window has no register to write: only its power byte changes.
void
SAA713xCard::WriteEnableCtrl(uint32 value)
{
	if (fGPIO != nullptr)
		fGPIO->Write32(REG_ENABLE_CTRL, value);
}


bool
SAA713xCard::WritePMByte(int32 offset, uint8 value)
{
	return fDriver->SetPCIConfig(fPCIInfo.bus, fPCIInfo.device, fPCIInfo.function, offset,
								 kPCIConfigByteSize, value) >= 0;
}


// A function found in a low-power state decodes no register access: it is brought to D0
// before anything is set up, as a kernel driver's enable does, waiting out its recovery, and
// the byte it was found with is kept for the power lines. False, after a line saying why, when
// it cannot be brought to D0: the write is refused or the byte read back shows another state. A
// byte that cannot be read says nothing of the state: the tool build then takes the function as it
// is, the add-on build stops (kBringUpTakesUnknownPowerState).
bool
SAA713xCard::WakeFunction()
{
	uint8 state;
	if (!ReadPMByte(PCI_PM_CONTROL, &state))
		return kBringUpTakesUnknownPowerState;
	if ((state & kPMStateMask) == kPMStateD0)
		return true;
	if (!WritePMByte(PCI_PM_CONTROL, static_cast<uint8>((state & ~kPMStateMask) | kPMStateD0)))
		return WakeFailed(state, "cannot be written");
	snooze(kWakeRecoveryTime);

	uint8 woken;
	if (!ReadPMByte(PCI_PM_CONTROL, &woken))
		return WakeFailed(state, "cannot be read back");
	if ((woken & kPMStateMask) != kPMStateD0) {
		char reason[32];
		snprintf(reason, sizeof(reason), "reads 0x%x after the switch",
				 static_cast<unsigned>(woken));
		return WakeFailed(state, reason);
	}

	fFoundPMState = state;
	fReportFound = true;
	return true;
}


// The line of a function found in a low-power state that could not be brought to D0.
bool
SAA713xCard::WakeFailed(uint8 found, const char* reason)
{
	fprintf(stderr,
			"The card is in power state D%u and cannot be brought to D0: its PM State (PCI "
			"configuration byte 0x%02X) %s.\n",
			static_cast<unsigned>(found & kPMStateMask), static_cast<unsigned>(PCI_PM_CONTROL),
			reason);
	return false;
}


// #pragma mark - Remote control


uint8
SAA713xCard::GetIRCode()
{
	// The receiver's "no new key" (-1) arrives as 255.
	return static_cast<uint8>(fIR->GetIRCode());
}

SAA713X_BUILD_NAMESPACE_END
