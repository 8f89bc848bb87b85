// The simulated chip: its register file, the registers that reach the I2C bus master, and the
// GPIO latch.
#include "chip/SimChip.h"

#include <algorithm>

namespace {

const int kByteBits = 8;
const uint32 kByteMask = 0xFF;
const uint32 kAllOnes = 0xFFFFFFFF;

} // namespace


const sim_register*
SimFindRegister(int64 offset, int width)
{
	for (const sim_register& entry : sim_registers) {
		if (entry.offset == offset && entry.width == width)
			return &entry;
	}
	return nullptr;
}


// #pragma mark - GPIO


SAA713xSimGPIO::SAA713xSimGPIO() : fLoop(false), fNext(0) {}


void
SAA713xSimGPIO::SetScript(const std::vector<uint32>& words, bool loop)
{
	fScript = words;
	fLoop = loop;
	fNext = 0;
}


uint32
SAA713xSimGPIO::NextPins()
{
	if (fScript.empty())
		return 0;
	uint32 pins = fScript[fNext];
	if (fNext + 1 < fScript.size())
		fNext++;
	else if (fLoop)
		fNext = 0;
	return pins;
}


// #pragma mark - Chip


SAA713xSimChip::SAA713xSimChip(SAA713xSimBus::message_sink sink)
	: fWindowSize(0), fInD3(false), fBus(std::move(sink)), fKeepCommands(false)
{}


bool
SAA713xSimChip::AddTuner(uint8 address, uint8 status)
{
	std::unique_ptr<SAA713xSimTuner> tuner(new SAA713xSimTuner(status));
	SAA713xSimTuner* added = tuner.get();
	added->KeepCommands(fKeepCommands);
	if (!fBus.AddDevice(address, std::move(tuner)))
		return false;
	fTuners[address] = added;
	return true;
}


SAA713xSimTuner*
SAA713xSimChip::Tuner(uint8 address) const
{
	auto found = fTuners.find(address);
	return found != fTuners.end() ? found->second : nullptr;
}


void
SAA713xSimChip::KeepCommands(bool keep)
{
	fKeepCommands = keep;
	for (const auto& tuner : fTuners)
		tuner.second->KeepCommands(keep);
}


void
SAA713xSimChip::SetWindowSize(uint32 size)
{
	fWindowSize = size;
	if (!fStorage.empty())
		fStorage.resize(size, 0);
}


bool
SAA713xSimChip::Fits(int64 offset, int width) const
{
	return offset >= 0 && offset + width / kByteBits <= fWindowSize;
}


bool
SAA713xSimChip::Knows(int64 offset, int width) const
{
	return Fits(offset, width) && SimFindRegister(offset, width) != nullptr;
}


uint32
SAA713xSimChip::Read(int64 offset, int width)
{
	if (!Fits(offset, width))
		return 0;
	if (fInD3)
		return kAllOnes >> (32 - width);
	// A status read counts towards the step's BUSY reads; nothing else that is read changes.
	if (offset == kSimI2CAttrStatus && Knows(offset, width))
		return fBus.ReadAttrStatus();
	return Peek(static_cast<uint32>(offset), width);
}


void
SAA713xSimChip::Write(int64 offset, int width, uint32 value)
{
	if (!Fits(offset, width) || fInD3)
		return;
	uint32 at = static_cast<uint32>(offset);
	if (!Knows(offset, width)) {
		Store(at, width, value);
		return;
	}
	if (at == kSimI2CAttrStatus) {
		fBus.WriteAttrStatus(static_cast<uint8>(value));
		return;
	}
	if (at == kSimI2CData) {
		fBus.SetData(static_cast<uint8>(value));
		return;
	}

	bool rescanWasSet = (Load(kSimGPIOMode, 32) & kSimGPIORescanBit) != 0;
	Store(at, width, value);
	bool rescanIsSet = (Load(kSimGPIOMode, 32) & kSimGPIORescanBit) != 0;
	if (!rescanWasSet && rescanIsSet)
		Latch();
}


uint32
SAA713xSimChip::Peek(uint32 offset, int width) const
{
	if (!Fits(offset, width))
		return 0;
	if (offset == kSimI2CAttrStatus && width == 8)
		return fBus.PeekAttrStatus();
	if (offset == kSimI2CData && width == 8)
		return fBus.Data();
	return Load(offset, width);
}


void
SAA713xSimChip::Poke(uint32 offset, int width, uint32 value)
{
	if (!Fits(offset, width))
		return;
	if (offset == kSimI2CAttrStatus && width == 8)
		fBus.PokeAttrStatus(static_cast<uint8>(value));
	else if (offset == kSimI2CData && width == 8)
		fBus.SetData(static_cast<uint8>(value));
	else
		Store(offset, width, value);
}


void
SAA713xSimChip::Reset()
{
	std::fill(fStorage.begin(), fStorage.end(), 0);
	fBus.Reset();
}


// The storage is made at the first store, so that a description of many large windows costs
// nothing until one is used.
uint32
SAA713xSimChip::Load(uint32 offset, int width) const
{
	if (fStorage.empty() || !Fits(offset, width))
		return 0;
	uint32 value = 0;
	for (int i = 0; i < width / kByteBits; i++)
		value |= static_cast<uint32>(fStorage[offset + i]) << (kByteBits * i);
	return value;
}


void
SAA713xSimChip::Store(uint32 offset, int width, uint32 value)
{
	if (!Fits(offset, width))
		return;
	if (fStorage.empty())
		fStorage.resize(fWindowSize, 0);
	for (int i = 0; i < width / kByteBits; i++)
		fStorage[offset + i] = static_cast<uint8>((value >> (kByteBits * i)) & kByteMask);
}


// Samples the input pins (the next word of the script) into the status word; pins that the
// mode word makes outputs keep the value written to them.
void
SAA713xSimChip::Latch()
{
	uint32 pins = fGPIO.NextPins();
	uint32 outputs = Load(kSimGPIOMode, 32) & kSimGPIOPinsMask;
	uint32 status = Load(kSimGPIOStatus, 32);
	Store(kSimGPIOStatus, 32, (status & outputs) | (pins & ~outputs));
}
