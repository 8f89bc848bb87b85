// The log of the simulated card: every driver request, register access, sleep and I2C message,
// kept in memory only while a test asks for it, and written as a trace line to the trace
// writer when there is one.
#ifndef SIM_LOG_H
#define SIM_LOG_H

#include <memory>
#include <string>
#include <vector>

#include "SimRecords.h"

class SAA713xSimTrace;

class SAA713xSimLog {
public:
	SAA713xSimLog();
	SAA713xSimLog(const SAA713xSimLog&) = delete;
	SAA713xSimLog& operator=(const SAA713xSimLog&) = delete;
	~SAA713xSimLog();

	// Whether events are kept in memory (off at first: a program keeps nothing).
	void Keep(bool keep);
	bool
	Keeps() const
	{
		return fKeep;
	}
	void SetTrace(std::shared_ptr<SAA713xSimTrace> trace);

	void Driver(const sim_driver_call& call, const std::string& text);
	void Access(const sim_register_access& access);
	void Snooze(bigtime_t microseconds);
	void Message(const sim_i2c_message& message);

	// What was kept.
	size_t EventCount() const;
	std::vector<sim_event> Events() const;
	std::vector<std::string> TraceLines() const;
	const std::vector<sim_driver_call>&
	DriverCalls() const
	{
		return fDriverCalls;
	}
	const std::vector<sim_register_access>&
	Accesses() const
	{
		return fAccesses;
	}
	const std::vector<bigtime_t>&
	Snoozes() const
	{
		return fSnoozes;
	}
	const std::vector<sim_i2c_message>&
	Messages() const
	{
		return fMessages;
	}
	void Clear();

	// The trace lines of single events.
	static std::string AccessText(const sim_register_access& access);
	static std::string SnoozeText(bigtime_t microseconds);
	static std::string MessageText(const sim_i2c_message& message);

private:
	void Add(sim_event_kind kind, size_t index);
	void Trace(const std::string& line);
	std::string EventText(const sim_event& event) const;

	bool fKeep;
	std::shared_ptr<SAA713xSimTrace> fTrace;
	std::vector<sim_event> fEvents;
	std::vector<sim_driver_call> fDriverCalls;
	std::vector<std::string> fDriverTexts;
	std::vector<sim_register_access> fAccesses;
	std::vector<bigtime_t> fSnoozes;
	std::vector<sim_i2c_message> fMessages;
};

#endif // SIM_LOG_H
