// The devices on a simulated I2C bus: what each answers to the bus master's steps.
#include "chip/SimBusDevices.h"

#include <cstring>

namespace {

const uint8 kReadBit = 0x01; // bit 0 of an address byte: a read message
const uint8 kAllOnes = 0xFF;

} // namespace


bool
SAA713xSimPlainDevice::Start(uint8)
{
	return true;
}


bool
SAA713xSimPlainDevice::WriteByte(uint8)
{
	return true;
}


uint8
SAA713xSimPlainDevice::ReadByte()
{
	return kAllOnes;
}


void
SAA713xSimPlainDevice::Stop()
{}


SAA713xSimTuner::SAA713xSimTuner(uint8 status)
	: fStatus(status), fWriting(false), fKeepCommands(false)
{}


void
SAA713xSimTuner::SetReception(std::unique_ptr<SAA713xSimReception> reception)
{
	fReception = std::move(reception);
}


bool
SAA713xSimTuner::Start(uint8 addressByte)
{
	fWriting = (addressByte & kReadBit) == 0;
	// Bytes can be left over when an error or a new START cut the last write short, as the bus
	// master then makes no Stop call; they are dropped without reaching the reception.
	fCommand.clear();
	return true;
}


bool
SAA713xSimTuner::WriteByte(uint8 data)
{
	fCommand.push_back(data);
	return true;
}


uint8
SAA713xSimTuner::ReadByte()
{
	return fReception != nullptr ? fReception->Status(fStatus) : fStatus;
}


void
SAA713xSimTuner::Stop()
{
	// A command takes effect only as a whole, at the stop condition; a read, or a write of the
	// address alone, delivers nothing.
	if (fWriting && !fCommand.empty()) {
		if (fKeepCommands)
			fCommands.push_back(fCommand);
		if (fReception != nullptr)
			fReception->Tune(fCommand);
	}
	fCommand.clear();
}


SAA713xSimEEPROM::SAA713xSimEEPROM(const std::vector<uint8>& bytes)
	: fAddress(0), fAwaitingAddress(false)
{
	// Cells beyond the given bytes read 0xFF; bytes beyond the array are ignored.
	memset(fBytes, kAllOnes, sizeof(fBytes));
	for (size_t i = 0; i < bytes.size() && i < sizeof(fBytes); i++)
		fBytes[i] = bytes[i];
}


bool
SAA713xSimEEPROM::Start(uint8 addressByte)
{
	// A read leaves fAddress alone, so it goes on from where the last message left it.
	fAwaitingAddress = (addressByte & kReadBit) == 0;
	return true;
}


bool
SAA713xSimEEPROM::WriteByte(uint8 data)
{
	if (fAwaitingAddress) {
		fAddress = data;
		fAwaitingAddress = false;
		return true;
	}
	// Writing 0x10, 0xAA, 0xBB stores 0xAA at 0x10 and 0xBB at 0x11, and leaves fAddress at 0x12.
	fBytes[fAddress++] = data;
	return true;
}


uint8
SAA713xSimEEPROM::ReadByte()
{
	return fBytes[fAddress++];
}


void
SAA713xSimEEPROM::Stop()
{
	fAwaitingAddress = false;
}
