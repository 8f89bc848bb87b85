// The simulated card's log and the text of its trace lines.
#include "chip/SimLog.h"

#include "chip/SimChip.h"
#include "chip/SimInternal.h"
#include "chip/SimTrace.h"
#include "platform/FormattedText.h"

namespace {

// AccessText uses this width for 8-bit registers, and ConfigText multiplies it by the access size,
// so a 2-byte read shows four digits.
const int kHexDigitsOfByte = 2;
const int kHexDigitsOfWord = 8;

} // namespace


SAA713xSimLog::SAA713xSimLog() : fKeep(false) {}


SAA713xSimLog::~SAA713xSimLog() {}


// Turning keeping off only stops new events from being stored; those already kept stay readable
// until Clear.
void
SAA713xSimLog::Keep(bool keep)
{
	std::lock_guard<std::mutex> guard(fLock);
	fKeep = keep;
}


bool
SAA713xSimLog::Keeps() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fKeep;
}


// A null pointer ends tracing. The swap happens under fLock, so no event can be using the old
// writer while it is replaced.
void
SAA713xSimLog::SetTrace(std::shared_ptr<SAA713xSimTrace> trace)
{
	std::lock_guard<std::mutex> guard(fLock);
	fTrace = std::move(trace);
}


// A failed open still reaches SetTrace, with null, so the former writer is dropped and tracing
// stops. The reason text is discarded. fLock must not be held here, because SetTrace takes it and
// the mutex is not recursive.
bool
SAA713xSimLog::SetTraceFile(const std::string& path)
{
	std::string reason;
	std::shared_ptr<SAA713xSimTrace> trace = SAA713xSimTrace::Open(path, nullptr, &reason);
	SetTrace(trace);
	return trace != nullptr;
}


// Only driver events keep their line; the others, by far the most, are turned into text when
// the trace or a caller asks for it.
void
SAA713xSimLog::Driver(const sim_driver_call& call, const std::string& text)
{
	std::lock_guard<std::mutex> guard(fLock);
	Trace(text);
	if (!fKeep)
		return;
	fDriverCalls.push_back(call);
	// Calls and texts grow in step, since one event index serves both lists: the third kept call
	// is entry 2 in each.
	fDriverTexts.push_back(text);
	Add(SIM_EVENT_DRIVER, fDriverCalls.size() - 1);
}


void
SAA713xSimLog::Access(const sim_register_access& access)
{
	std::lock_guard<std::mutex> guard(fLock);
	// Trace tests for a writer too, but testing here saves formatting a line that nobody would
	// read.
	if (fTrace != nullptr)
		Trace(AccessText(access));
	// The trace has had its line by now, so it is complete even when nothing is kept.
	if (!fKeep)
		return;
	fAccesses.push_back(access);
	Add(SIM_EVENT_MMIO, fAccesses.size() - 1);
}


void
SAA713xSimLog::Config(const sim_config_access& access)
{
	std::lock_guard<std::mutex> guard(fLock);
	if (fTrace != nullptr)
		Trace(ConfigText(access));
	if (!fKeep)
		return;
	fConfigAccesses.push_back(access);
	Add(SIM_EVENT_CONFIG, fConfigAccesses.size() - 1);
}


void
SAA713xSimLog::Snooze(bigtime_t microseconds)
{
	std::lock_guard<std::mutex> guard(fLock);
	if (fTrace != nullptr)
		Trace(SnoozeText(microseconds));
	if (!fKeep)
		return;
	fSnoozes.push_back(microseconds);
	Add(SIM_EVENT_SNOOZE, fSnoozes.size() - 1);
}


void
SAA713xSimLog::Message(const sim_i2c_message& message)
{
	std::lock_guard<std::mutex> guard(fLock);
	if (fTrace != nullptr)
		Trace(MessageText(message));
	if (!fKeep)
		return;
	fMessages.push_back(message);
	Add(SIM_EVENT_I2C, fMessages.size() - 1);
}


size_t
SAA713xSimLog::EventCount() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fEvents.size();
}


// The text is filled in only in the returned copy; the entries of fEvents keep theirs empty. The
// lock covers the whole loop because EventText reads the lists of every kind.
std::vector<sim_event>
SAA713xSimLog::Events() const
{
	std::lock_guard<std::mutex> guard(fLock);
	std::vector<sim_event> events = fEvents;
	for (sim_event& event : events)
		event.text = EventText(event);
	return events;
}


// Lines are rebuilt from the kept records, not read back from the trace file, and come out in the
// order the events happened, across all kinds.
std::vector<std::string>
SAA713xSimLog::TraceLines() const
{
	std::lock_guard<std::mutex> guard(fLock);
	std::vector<std::string> lines;
	for (const sim_event& event : fEvents)
		lines.push_back(EventText(event));
	return lines;
}


std::vector<sim_driver_call>
SAA713xSimLog::DriverCalls() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fDriverCalls;
}


std::vector<sim_register_access>
SAA713xSimLog::RegisterAccesses() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fAccesses;
}


std::vector<sim_register_access>
SAA713xSimLog::BadAccesses() const
{
	std::lock_guard<std::mutex> guard(fLock);
	std::vector<sim_register_access> bad;
	for (const sim_register_access& access : fAccesses) {
		if (access.bad)
			bad.push_back(access);
	}
	return bad;
}


std::vector<bigtime_t>
SAA713xSimLog::Snoozes() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fSnoozes;
}


std::vector<sim_i2c_message>
SAA713xSimLog::I2CMessages() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fMessages;
}


// The lists must be emptied together, because events refer to them by index: an event that
// outlived its record would index past the end, and leftover driver texts would be paired with the
// wrong calls. The keep setting and the trace writer stay.
void
SAA713xSimLog::Clear()
{
	std::lock_guard<std::mutex> guard(fLock);
	fEvents.clear();
	fDriverCalls.clear();
	fDriverTexts.clear();
	fAccesses.clear();
	fConfigAccesses.clear();
	fSnoozes.clear();
	fMessages.clear();
}


// Call this after the record has been appended, with the index of that last entry.
void
SAA713xSimLog::Add(sim_event_kind kind, size_t index)
{
	fEvents.push_back(sim_event{kind, index, std::string()});
}


// Takes the writer's own lock while fLock is held, since logs of several cards may share one
// writer.
void
SAA713xSimLog::Trace(const std::string& line)
{
	if (fTrace != nullptr)
		fTrace->WriteLine(line);
}


std::string
SAA713xSimLog::EventText(const sim_event& event) const
{
	switch (event.kind) {
	case SIM_EVENT_DRIVER:
		return fDriverTexts[event.index];
	case SIM_EVENT_MMIO:
		return AccessText(fAccesses[event.index]);
	case SIM_EVENT_SNOOZE:
		return SnoozeText(fSnoozes[event.index]);
	case SIM_EVENT_I2C:
		return MessageText(fMessages[event.index]);
	case SIM_EVENT_CONFIG:
		return ConfigText(fConfigAccesses[event.index]);
	}
	// Reached only for a kind outside the enumeration.
	return std::string();
}


// #pragma mark - Trace lines


std::string
SAA713xSimLog::AccessText(const sim_register_access& access)
{
	// An access marked bad is not looked up at all; it prints "BAD", as does one for which the
	// lookup finds no register.
	const sim_register* known = access.bad ? nullptr : SimFindRegister(access.offset, access.width);
	int digits = access.width == 8 ? kHexDigitsOfByte : kHexDigitsOfWord;
	std::string text = FormattedText(
		"mmio %s 0x%03lX/%d 0x%0*lX %s", access.write ? "write" : "read",
		static_cast<unsigned long>(access.offset), access.width, digits,
		static_cast<unsigned long>(access.value), known != nullptr ? known->name : "BAD");
	if (access.undecoded)
		text += " D3 undecoded";
	return text;
}


std::string
SAA713xSimLog::ConfigText(const sim_config_access& access)
{
	unsigned long value = access.value;
	if (access.write)
		return FormattedText("config write 0x%02X/%u 0x%02lX", access.offset, access.size, value);
	// Reads are padded to the size of the access, writes to two digits at least: the value 6 in
	// two bytes shows as 0x0006 when read and as 0x06 when written.
	return FormattedText("config read 0x%02X/%u -> 0x%0*lX", access.offset, access.size,
						 static_cast<int>(access.size * kHexDigitsOfByte), value);
}


std::string
SAA713xSimLog::SnoozeText(bigtime_t microseconds)
{
	return FormattedText("snooze %lld", static_cast<long long>(microseconds));
}


std::string
SAA713xSimLog::MessageText(const sim_i2c_message& message)
{
	// The address is printed as sent, read bit included. A write to 0xC0 that moved the byte 0x12
	// and then failed with status 9 gives "i2c 0xC0 write 12 NO_DEVICE".
	std::string text =
		FormattedText("i2c 0x%02X %s", message.address, message.read ? "read" : "write");
	for (uint8 byte : message.bytes)
		text += FormattedText(" %02X", byte);
	// This test has to come before the lookup: kSimStatusNone is -1 and would index before the
	// start of the name table.
	if (message.failure != kSimStatusNone)
		text += std::string(" ") + sim_i2c_status_names[message.failure];
	return text;
}
