// The log of the simulated card, the one owner of its trace: every driver request, register
// access, configuration access, sleep and I2C message, kept in memory only while a test asks
// for it, and written as a trace line to the trace writer when there is one.
#ifndef SIM_LOG_H
#define SIM_LOG_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chip/SimRecords.h"

class SAA713xSimTrace;

class SAA713xSimLog {
public:
	SAA713xSimLog();
	SAA713xSimLog(const SAA713xSimLog&) = delete;
	SAA713xSimLog& operator=(const SAA713xSimLog&) = delete;
	~SAA713xSimLog();

	// Whether events are kept in memory (off at first: a program keeps nothing).
	void Keep(bool keep);
	bool Keeps() const;
	// Appends each event's line to the trace writer as well, which several cards may share.
	void SetTrace(std::shared_ptr<SAA713xSimTrace> trace);
	// The same with a writer of its own on the file; false if it cannot be opened.
	bool SetTraceFile(const std::string& path);

	void Driver(const sim_driver_call& call, const std::string& text);
	void Access(const sim_register_access& access);
	void Config(const sim_config_access& access);
	void Snooze(bigtime_t microseconds);
	void Message(const sim_i2c_message& message);

	// What was kept.
	size_t EventCount() const;
	std::vector<sim_event> Events() const;
	std::vector<std::string> TraceLines() const;
	std::vector<sim_driver_call> DriverCalls() const;
	std::vector<sim_register_access> RegisterAccesses() const;
	std::vector<sim_register_access> BadAccesses() const;
	std::vector<bigtime_t> Snoozes() const;
	std::vector<sim_i2c_message> I2CMessages() const;
	// Forgets what was kept (not the card's state).
	void Clear();

	// The trace lines of single events.
	static std::string AccessText(const sim_register_access& access);
	static std::string ConfigText(const sim_config_access& access);
	static std::string SnoozeText(bigtime_t microseconds);
	static std::string MessageText(const sim_i2c_message& message);

private:
	// Called with fLock held.
	void Add(sim_event_kind kind, size_t index);
	void Trace(const std::string& line);
	std::string EventText(const sim_event& event) const;

	// The card's parts write from the threads of the system and of a device server's link.
	mutable std::mutex fLock;
	bool fKeep;
	std::shared_ptr<SAA713xSimTrace> fTrace;
	std::vector<sim_event> fEvents;
	std::vector<sim_driver_call> fDriverCalls;
	std::vector<std::string> fDriverTexts;
	std::vector<sim_register_access> fAccesses;
	std::vector<sim_config_access> fConfigAccesses;
	std::vector<bigtime_t> fSnoozes;
	std::vector<sim_i2c_message> fMessages;
};

#endif // SIM_LOG_H
