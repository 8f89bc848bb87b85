// The card object: bring-up and tear-down, the chip search, identity and power state.
#include "SAA713x_Card.h"

#include <cstdio>
#include <cstring>

#include "RegisterAccess.h"
#include "SAA713x_Registers.h"

// #pragma mark - What the two builds do differently

#ifndef SAA713X_ADDON_BUILD
// The card's driver client writes only its map and unmap failures.
static const int32 kDriverVerbosity = 0;

static const char* const kFoundText = "Found a 0x%04x device.\n";
static const char* const kRevisionText = "RevisionID:  0x%04x\n";
static const char* const kSubsystemText = "SubVendorID: 0x%04x\nSubDeviceID: 0x%04x\n";
#else
static const char* const kFoundText = "Found a 0x%04x device:\n";
static const char* const kRevisionText = "\tRevisionID:  0x%04x.\n";
static const char* const kSubsystemText = "\tSubVendorID: 0x%04x\n\tSubDeviceID: 0x%04x.\n";
#endif

// #pragma mark -

static const char* const kRegisterAreaName = "SAA713x_Registers";

static const uint16 kSupportedDeviceIDs[] = {kSAA7130DeviceID, kSAA7133DeviceID, kSAA7134DeviceID,
											 kSAA7135DeviceID};

static const uint32 kCtrlCleared = 0;


static bool
is_supported_device(uint16 deviceID)
{
	for (uint16 supported : kSupportedDeviceIDs) {
		if (deviceID == supported)
			return true;
	}
	return false;
}


// #pragma mark - Construction


SAA713xCard::SAA713xCard()
	: fDriver(nullptr), fInitOk(false), fRegBase(nullptr), fRegWords(nullptr), fRegMap(nullptr),
	  fGPIO(nullptr), fI2C(nullptr), fIR(nullptr), fAudio(nullptr)
{
	memset(&fPCIInfo, 0, sizeof(fPCIInfo));
	Initialize();
}


SAA713xCard::~SAA713xCard()
{
	if (fInitOk) {
		Uninitialize();
		return;
	}

	// A card whose bring-up stopped early still owns its driver client and may hold the
	// device open.
	ReleaseDriver();
}


void
SAA713xCard::Initialize()
{
#ifndef SAA713X_ADDON_BUILD
	fDriver = new PCIDriver(kDriverVerbosity);
#else
	fDriver = new PCIDriver;
#endif
	if (!fDriver->OpenDriver())
		return;
	if (!GetPCIInfo())
		return;

	void* window = fDriver->MapMemory(kRegisterAreaName, fPCIInfo.base_registers[0],
									  fPCIInfo.base_register_sizes[0]);
	if (window == nullptr)
		return;
	fRegBase = static_cast<volatile uint8*>(window);
	fRegWords = static_cast<volatile uint32*>(window);
	fRegMap = static_cast<volatile saa713x_reg_map*>(window);

	write_reg32(RegisterWord(REG_CTRL_2C4), kCtrlCleared);
	write_reg32(RegisterWord(REG_CTRL_2C8), kCtrlCleared);
	write_reg32(&fRegMap->enable_ctrl, kEnableCtrlWorking);
	write_reg8(&fRegMap->special_mode, kSpecialModeRunning);

	fInitOk = true;
}


void
SAA713xCard::Uninitialize()
{
	if (fRegMap != nullptr) {
		write_reg8(&fRegMap->special_mode, kSpecialModeStopped);
		write_reg32(&fRegMap->enable_ctrl, kEnableCtrlOff);
	}

	if (fRegBase != nullptr || fRegWords != nullptr || fRegMap != nullptr) {
		fDriver->UnmapMemory(kRegisterAreaName);
		fRegBase = nullptr;
		fRegWords = nullptr;
		fRegMap = nullptr;
	}

	ReleaseDriver();
	fInitOk = false;
}


// #pragma mark - Identity


#ifndef SAA713X_ADDON_BUILD
bool
SAA713xCard::InitCheck() const
{
	return fInitOk;
}
#else
bool
SAA713xCard::InitOk() const
{
	return fInitOk;
}
#endif


bool
SAA713xCard::DevicePresent() const
{
	return is_supported_device(fPCIInfo.device_id);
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
		if (fPCIInfo.vendor_id == kPhilipsVendorID && is_supported_device(fPCIInfo.device_id))
			return true;
	}

	// Keep no trace of the devices that were skipped.
	memset(&fPCIInfo, 0, sizeof(fPCIInfo));
	return false;
}


// #pragma mark - Power state


uint8
SAA713xCard::GetACPIState()
{
	return ReadPMByte(PCI_PM_CONTROL);
}


void
SAA713xCard::SetACPIState(uint8 state)
{
	write_reg32(&fRegMap->enable_ctrl, state == kPMStateD0 ? kEnableCtrlD0 : kEnableCtrlOff);

	uint8 oldState = ReadPMByte(PCI_PM_CONTROL);
	fprintf(stderr, "PM State = 0x%x\n", static_cast<unsigned>(oldState));

	WritePMByte(PCI_PM_CONTROL, static_cast<uint8>((oldState & ~kPMStateMask) | state));
	fprintf(stderr, "PM State is now = 0x%x\n", static_cast<unsigned>(ReadPMByte(PCI_PM_CONTROL)));
	fprintf(stderr, "And PM Data is now = 0x%x\n", static_cast<unsigned>(ReadPMByte(PCI_PM_DATA)));
}


// #pragma mark - Dump


void
SAA713xCard::DumpInitInfo()
{
	if (DevicePresent()) {
		printf(kFoundText, static_cast<unsigned>(fPCIInfo.device_id));
		printf(kRevisionText, static_cast<unsigned>(fPCIInfo.revision));
		printf(kSubsystemText, static_cast<unsigned>(fPCIInfo.subsystem_vendor_id),
			   static_cast<unsigned>(fPCIInfo.subsystem_id));
	}
}


// #pragma mark - Private


uint8
SAA713xCard::ReadPMByte(int32 offset)
{
	if (fDriver == nullptr)
		return 0;

	return static_cast<uint8>(fDriver->GetPCIConfig(fPCIInfo.bus, fPCIInfo.device,
													fPCIInfo.function, offset, kPCIConfigByteSize));
}


void
SAA713xCard::WritePMByte(int32 offset, uint8 value)
{
	fDriver->SetPCIConfig(fPCIInfo.bus, fPCIInfo.device, fPCIInfo.function, offset,
						  kPCIConfigByteSize, value);
}


volatile uint32*
SAA713xCard::RegisterWord(uint32 offset) const
{
	return fRegWords + offset / sizeof(uint32);
}


void
SAA713xCard::ReleaseDriver()
{
	if (fDriver == nullptr)
		return;

	fDriver->CloseDriver();
	delete fDriver;
	fDriver = nullptr;
}
