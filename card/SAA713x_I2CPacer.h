// The wait for the end of one I2C byte step, as a rule with what it learns.
//
// The rule, the plain bounded poll: read the status right after the attribute write; while it
// reads BUSY, give up once it has read BUSY giveUpReads times and giveUpTime has passed since
// the step began, else sleep the poll sleep and read again.
//
// The pacer changes only the pause, and only on a step whose end it has learned: a nap once,
// until a margin before the end, where that leaves a sleep of a poll sleep or more; then reads
// at once until shortly after the end; then the poll sleep again. The give-up stays the rule's.
//
// What it learns, and keeps learning while it runs: when the steps of each attribute end (from
// the status reads around each end), and how far this machine's last 32 sleeps overran what
// they asked (naps, poll sleeps and probes alike). The margin is the larger of their 90th
// percentile and the least margin at which a nap would, by them, come late past its step's end
// by 2% of the step on the mean (a sleep late by more than 100 us counting as 100 us, the one
// that overran most left out, so that a single preempted sleep changes nothing): short
// where sleeps keep time, long where many wake late. Where the margin leaves no nap, a
// wait now and then sleeps a poll sleep all the same, a probe, as often as its expected
// lateness is paid for at the same 2% of the steps withheld, so that the margin comes down
// again on a machine whose sleeps have become short.
#ifndef SAA713X_I2C_PACER_H
#define SAA713X_I2C_PACER_H

#include "driver/BuildNamespace.h"
#include "platform/Types.h"

SAA713X_BUILD_NAMESPACE_BEGIN

class SAA713xI2CPacer {
public:
	// The rule: the poll sleep, and when a wait gives up (both bounds reached).
	SAA713xI2CPacer(bigtime_t pollSleep, int giveUpReads, bigtime_t giveUpTime);

	// The attribute (an i2c_attr value) has just been written; every one but NOP starts a step.
	void StepStarted(int attribute);
	// A wait begins: on the step started last, or on one of unknown kind running since now.
	void BeginWait();
	// A status read of the wait, BUSY or not. Returns whether the wait goes on: the step is
	// still BUSY and the rule does not give up yet. At the step's end its time is learned.
	bool KeepWaiting(bool busy);
	// Between a BUSY read and the next one: the poll sleep, or what the pacer has learned.
	void Pause();

private:
	bool KnowsStep() const;
	bigtime_t Now() const;
	bool NapOrProbe();
	bool ReadsAtOnce() const;
	void ReadAtOnce();

	bigtime_t Sleep(bigtime_t asked);
	void LearnOverrun(bigtime_t overrun);
	bigtime_t Lateness(bigtime_t margin) const;
	bigtime_t MarginFor(bigtime_t step) const;
	void LearnEnd(bigtime_t end);

	static const int kSteps = 4;                 // one per attribute: NOP, STOP, CONTINUE, START
	static constexpr size_t kOverrunWindow = 32; // the sleeps the margin is taken from

	bigtime_t fPollSleep;
	int fGiveUpReads;
	bigtime_t fGiveUpTime;
	bigtime_t fStepEnd[kSteps]; // when a step ends after its start, in microseconds
	bool fKnown[kSteps];
	bigtime_t fOverruns[kOverrunWindow]; // of the last sleeps, the oldest at fNextOverrun
	size_t fOverrunCount;
	size_t fNextOverrun;
	bigtime_t fProbeCredit; // earned by the waits withheld since the last probe, in hundredths

	int fPending; // the attribute of a step not yet waited for, or none
	bigtime_t fPendingStart;

	int fStep; // the step of the wait, or none
	bigtime_t fStart;
	bigtime_t fReadTime; // the time of the next status read
	bigtime_t fLastBusy; // the wait's last BUSY read after fStart, or -1 before the first
	bigtime_t fAsked;    // the sleeps the wait has asked for
	int fBusyReads;
	int fStillReads;       // the reads at once in a row at the same time of the clock
	bool fWeighed;         // the wait has weighed a nap through most of its step
	bigtime_t fWaitMargin; // the margin of the wait's step
};

SAA713X_BUILD_NAMESPACE_END

#endif // SAA713X_I2C_PACER_H
