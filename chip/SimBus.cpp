// The simulated I2C bus master: byte steps started by the attribute, the BUSY reads, the
// outcome of each step, injected outcomes, and the messages it saw.
#include "chip/SimBus.h"

#include <cstring>

#include "chip/SimRegisters.h"

namespace {

const uint8 kReadBit = 0x01; // bit 0 of an address byte: a read message
const uint8 kAllOnes = 0xFF;

} // namespace


// #pragma mark - Busy timer


SAA713xSimBusyTimer::SAA713xSimBusyTimer() : fReads(1), fLeft(0) {}


void
SAA713xSimBusyTimer::SetReads(int reads)
{
	fReads = reads < 0 ? kSimBusStuck : reads;
}


void
SAA713xSimBusyTimer::StartStep(int attribute)
{
	fLeft = fReads;
	fClock.StartStep(attribute);
}


void
SAA713xSimBusyTimer::Reset()
{
	fLeft = 0;
	fClock.Reset();
}


bool
SAA713xSimBusyTimer::ReadBusy()
{
	if (fLeft == kSimBusStuck)
		return true;
	if (fClock.IsOn())
		return fClock.Busy();
	if (fLeft == 0)
		return false;
	fLeft--;
	return true;
}


bool
SAA713xSimBusyTimer::Busy() const
{
	if (fLeft != kSimBusStuck && fClock.IsOn())
		return fClock.Busy();
	return fLeft != 0;
}


// #pragma mark - Bus master


SAA713xSimBus::SAA713xSimBus(message_sink sink)
	: fSink(sink), fClearMode(SIM_CLEAR_TO_IDLE), fClearStatus(SIM_IDLE), fAttribute(0),
	  fStatus(SIM_IDLE), fData(0), fInMessage(false), fMessage{0, false, {}, kSimStatusNone},
	  fPeer(nullptr)
{}


SAA713xSimBus::~SAA713xSimBus() {}


bool
SAA713xSimBus::AddDevice(uint8 address, std::unique_ptr<SAA713xSimBusDevice> device)
{
	if ((address & kReadBit) != 0 || fDevices.count(address) != 0)
		return false;
	fDevices[address] = std::move(device);
	return true;
}


void
SAA713xSimBus::QueueOutcomes(const std::vector<uint8>& statuses)
{
	for (uint8 status : statuses)
		fOutcomes.push_back(status & kSimI2CStatusMask);
}


void
SAA713xSimBus::SetErrorClear(sim_error_clear mode, uint8 status)
{
	fClearMode = mode;
	fClearStatus = status & kSimI2CStatusMask;
}


uint8
SAA713xSimBus::ReadAttrStatus()
{
	int status = fTimer.ReadBusy() ? SIM_BUSY : fStatus;
	return fAttribute | static_cast<uint8>(status);
}


uint8
SAA713xSimBus::PeekAttrStatus() const
{
	int status = fTimer.Busy() ? SIM_BUSY : fStatus;
	return fAttribute | static_cast<uint8>(status);
}


void
SAA713xSimBus::PokeAttrStatus(uint8 value)
{
	fAttribute = value & (kSimI2CAttrMask | kSimI2CSpareMask);
	fStatus = value & kSimI2CStatusMask;
	fTimer.Reset();
}


// The status bits of a write are not taken: the attribute starts a step, and NOP over an
// error status is how software clears the error.
void
SAA713xSimBus::WriteAttrStatus(uint8 value)
{
	fAttribute = value & (kSimI2CAttrMask | kSimI2CSpareMask);
	int attribute = (value & kSimI2CAttrMask) >> kSimI2CAttrShift;
	if (attribute != SIM_ATTR_NOP) {
		Step(attribute);
		return;
	}
	if (StepBusy() || !SimI2CIsError(fStatus))
		return;
	if (fClearMode == SIM_CLEAR_TO_IDLE)
		fStatus = SIM_IDLE;
	else if (fClearMode == SIM_CLEAR_TO_STATUS)
		fStatus = fClearStatus;
}


void
SAA713xSimBus::Flush()
{
	if (fInMessage)
		Finish(StepBusy() ? SIM_BUSY : kSimStatusNone);
}


void
SAA713xSimBus::Reset()
{
	Flush();
	fTimer.Reset();
	fAttribute = 0;
	fStatus = SIM_IDLE;
	fData = 0;
}


// An injected outcome (queued, or the fault of the message's address) that is an error or
// BUSY keeps the step from reaching the bus; any other injected outcome only replaces the
// status the step reports.
void
SAA713xSimBus::Step(int attribute)
{
	if (attribute == SIM_ATTR_START) {
		if (fInMessage)
			Finish(StepBusy() ? SIM_BUSY : kSimStatusNone);
		fInMessage = true;
		fMessage = sim_i2c_message{fData, (fData & kReadBit) != 0, {}, kSimStatusNone};
		fPeer = nullptr;
	}

	int forced = Forced();
	int outcome = forced;
	if (forced == kSimStatusNone || !(SimI2CIsError(forced) || forced == SIM_BUSY)) {
		int natural = Act(attribute);
		if (forced == kSimStatusNone)
			outcome = natural;
	}
	fStatus = outcome;
	fTimer.StartStep(attribute);

	if (!fInMessage)
		return;
	if (SimI2CIsError(outcome))
		Finish(outcome);
	else if (attribute == SIM_ATTR_STOP && outcome != SIM_BUSY)
		Finish(kSimStatusNone);
}


int
SAA713xSimBus::Forced()
{
	if (!fOutcomes.empty()) {
		int status = fOutcomes.front();
		fOutcomes.pop_front();
		return status;
	}
	if (!fInMessage)
		return kSimStatusNone;
	for (const auto& fault : fFaults) {
		bool matches = (fault.first & kReadBit) != 0
						   ? fMessage.address == fault.first
						   : (fMessage.address & ~kReadBit) == fault.first;
		if (matches)
			return fault.second;
	}
	return kSimStatusNone;
}


int
SAA713xSimBus::Act(int attribute)
{
	if (attribute == SIM_ATTR_START)
		return Start();
	if (attribute == SIM_ATTR_CONTINUE)
		return Continue();
	return Stop();
}


int
SAA713xSimBus::Start()
{
	auto found = fDevices.find(fMessage.address & ~kReadBit);
	if (found == fDevices.end())
		return SIM_NO_DEVICE;
	fPeer = found->second.get();
	return fPeer->Start(fMessage.address) ? SIM_DONE_WRITE : SIM_NO_ACKN;
}


int
SAA713xSimBus::Continue()
{
	if (!fInMessage)
		return SIM_SEQ_ERR;
	if (fMessage.read) {
		fData = fPeer != nullptr ? fPeer->ReadByte() : kAllOnes;
		fMessage.bytes.push_back(fData);
		return SIM_DONE_READ;
	}
	fMessage.bytes.push_back(fData);
	bool acknowledged = fPeer != nullptr && fPeer->WriteByte(fData);
	return acknowledged ? SIM_DONE_WRITE : SIM_NO_ACKN;
}


int
SAA713xSimBus::Stop()
{
	if (fInMessage && fPeer != nullptr)
		fPeer->Stop();
	return SIM_DONE_STOP;
}


void
SAA713xSimBus::Finish(int failure)
{
	fMessage.failure = failure;
	fInMessage = false;
	fPeer = nullptr;
	if (fSink)
		fSink(fMessage);
}


bool
SAA713xSimBus::StepBusy() const
{
	return fTimer.Busy() || fStatus == SIM_BUSY;
}
