// Paces the I2C engine's byte-step waits by the bus and by the machine: learns when the steps of
// each attribute end and how far this machine's sleeps overrun what they ask, and chooses for
// each wait between sleeping through most of the step, reading the status again at once, and
// the short poll sleep.
#ifndef SAA713X_I2C_PACER_H
#define SAA713X_I2C_PACER_H

#include "BuildNamespace.h"
#include "Types.h"

SAA713X_BUILD_NAMESPACE_BEGIN

class SAA713xI2CPacer {
public:
	// pollSleep: the short sleep between two status reads of a step whose end is not known.
	explicit SAA713xI2CPacer(bigtime_t pollSleep);

	// The attribute (an i2c_attr value) has just been written; every one but NOP starts a step.
	void StepStarted(int attribute);
	// A wait begins: on the step started last, or on one of unknown kind running since now.
	void BeginWait();
	// A status read of the wait, BUSY or not; at the step's end its time is learned. Returns
	// the time since the step began.
	bigtime_t StatusRead(bool busy);
	// Between a BUSY read and the next one. On a step whose end is known: one sleep until a
	// margin before the end (a sleep's mean overrun and what keeps sleeps from coming late),
	// where that leaves a sleep of a poll sleep or more; then the reads follow at once until
	// shortly after the end. Otherwise, and after that, the poll sleep.
	void Pause();

private:
	void Sleep(bigtime_t asked);
	void Learn(bigtime_t end);
	bigtime_t Margin() const;
	void ShrinkExtraMargin();

	static const int kSteps = 4; // one per attribute: NOP, STOP, CONTINUE, START

	bigtime_t fPollSleep;
	bigtime_t fStepEnd[kSteps]; // when a step ends after its start, in microseconds
	bool fKnown[kSteps];
	bigtime_t fOverrunMean; // kOverrunWeight times the running mean overrun of a sleep
	bool fOverrunKnown;
	bigtime_t fExtraMargin; // the margin above the mean overrun, in sixteenths

	int fPending; // the attribute of a step not yet waited for, or none
	bigtime_t fPendingStart;

	int fStep; // the step of the wait, or none
	bigtime_t fStart;
	bigtime_t fReadTime; // the time of the next status read
	bigtime_t fLastBusy; // the wait's last BUSY read after fStart, or -1 before the first
	bigtime_t fAsked;    // the sleeps the wait has asked for
	int fStillReads;     // the reads at once in a row at the same time of the clock
	bool fWeighed;       // the wait has weighed a sleep through most of its step
};

SAA713X_BUILD_NAMESPACE_END

#endif // SAA713X_I2C_PACER_H
