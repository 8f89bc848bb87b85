// Paces the I2C engine's byte-step waits by the bus: learns how long the steps of each
// attribute take and how far a sleep overruns what it asks, so that a wait sleeps through most
// of a step at once and polls only its end, with short sleeps.
#ifndef SAA713X_I2C_PACER_H
#define SAA713X_I2C_PACER_H

#include "Types.h"

class SAA713xI2CPacer {
public:
	// pollSleep: the short sleep between two status reads near the end of a step.
	explicit SAA713xI2CPacer(bigtime_t pollSleep);

	// The attribute (an i2c_attr value) has just been written; every one but NOP starts a step.
	void StepStarted(int attribute);
	// A wait begins: on the step started last, or on one of unknown kind running since now.
	void BeginWait();
	// A status read of the wait, BUSY or not; at the step's end its time is learned. Returns
	// the time since the step began.
	bigtime_t StatusRead(bool busy);
	// The sleep after a BUSY read: the first one of a step whose time is known lasts until
	// shortly before the step ends, every other one is the poll sleep.
	void Sleep();

private:
	void Learn(bigtime_t end);
	bigtime_t Overrun() const;

	static const int kSteps = 4; // one per attribute: NOP, STOP, CONTINUE, START

	bigtime_t fPollSleep;
	bigtime_t fStepEnd[kSteps]; // when a step ends after its start, in kEndUnit; 0: unknown
	bigtime_t fOverrunSum;      // kOverrunWeight times the running mean overrun of a sleep

	int fPending; // the attribute of a step not yet waited for, or none
	bigtime_t fPendingStart;

	int fStep; // the step of the wait, or none
	bigtime_t fStart;
	bigtime_t fReadTime; // the time of the next status read
	bigtime_t fLastBusy; // the wait's last BUSY read after fStart, or -1 before the first
	bigtime_t fAsked;    // the sleeps the wait has asked for
	int fSleeps;
	bool fNapped; // the first sleep slept through the step
};

#endif // SAA713X_I2C_PACER_H
