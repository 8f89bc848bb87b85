// The pacing of the byte-step waits: the step times learned from the status reads around each
// step's end, and the sleeps that follow from them.
#include "SAA713x_I2CPacer.h"

#include <algorithm>

#include "KernelKit.h"

namespace {

const int kNoStep = -1;
const int kNop = 0; // the attribute that starts no step

// Step ends are kept in sixteenths of a microsecond, so that they can move by less than one.
const bigtime_t kEndUnit = 16;

// After a nap that slept through the step, the step's end moves down by 1/kEndShare of it;
// after one that woke a poll sleep too early, up by kEndUp such shares. The nap then wakes too
// early for about one step in kEndUp + 1, and otherwise lands close after the end. A step that
// ends later still moves it to the middle of the reads that bracket the end, upwards by at most
// 1/kEndGrowth of it plus a poll sleep, so that one slow step does not make later naps
// oversleep.
const bigtime_t kEndShare = 128;
const bigtime_t kEndUp = 8;
const bigtime_t kEndGrowth = 4;

// The overrun of a sleep is a running mean over about kOverrunWeight sleeps; one sleep
// stretched by a preemption counts for at most kOverrunSpread poll sleeps above the mean.
const bigtime_t kOverrunWeight = 8;
const bigtime_t kOverrunSpread = 4;

} // namespace


SAA713xI2CPacer::SAA713xI2CPacer(bigtime_t pollSleep)
	: fPollSleep(pollSleep), fStepEnd{}, fOverrunSum(0), fPending(kNoStep), fPendingStart(0),
	  fStep(kNoStep), fStart(0), fReadTime(0), fLastBusy(-1), fAsked(0), fSleeps(0), fNapped(false)
{}


void
SAA713xI2CPacer::StepStarted(int attribute)
{
	bool starts = attribute != kNop && attribute >= 0 && attribute < kSteps;
	fPending = starts ? attribute : kNoStep;
	fPendingStart = system_time();
}


// The first status read follows at once, at the time the step began or the wait begins.
void
SAA713xI2CPacer::BeginWait()
{
	fStep = fPending;
	fStart = fPending != kNoStep ? fPendingStart : system_time();
	fPending = kNoStep;
	fReadTime = fStart;
	fLastBusy = -1;
	fAsked = 0;
	fSleeps = 0;
	fNapped = false;
}


// snooze sleeps at least what it asks, so the sleeps asked are time that has passed, also
// where a model answers the sleeps and not the clock.
bigtime_t
SAA713xI2CPacer::StatusRead(bool busy)
{
	bigtime_t now = fReadTime - fStart;
	if (busy)
		fLastBusy = now;
	else
		Learn(now);
	return std::max(now, fAsked);
}


// The time after the sleep is the time of the status read that follows it.
void
SAA713xI2CPacer::Sleep()
{
	bigtime_t asked = fPollSleep;
	if (fSleeps == 0 && fStep != kNoStep && fStepEnd[fStep] > 0) {
		bigtime_t nap = fStepEnd[fStep] / kEndUnit - fLastBusy - Overrun();
		if (nap > fPollSleep) {
			asked = nap;
			fNapped = true;
		}
	}

	snooze(asked);
	bigtime_t before = fReadTime;
	fReadTime = system_time();
	bigtime_t overrun = std::max<bigtime_t>(0, fReadTime - before - asked);
	overrun = std::min(overrun, Overrun() + kOverrunSpread * fPollSleep);
	fOverrunSum += overrun - Overrun();
	fAsked += asked;
	fSleeps++;
}


void
SAA713xI2CPacer::Learn(bigtime_t end)
{
	if (fStep == kNoStep || fLastBusy < 0)
		return;

	bigtime_t& known = fStepEnd[fStep];
	bigtime_t share = std::max<bigtime_t>(1, known / kEndShare);
	if (fNapped && fSleeps == 1) {
		known = std::max(kEndUnit, known - share);
		return;
	}
	if (fNapped && fSleeps == 2) {
		known += kEndUp * share;
		return;
	}
	// The step ended during the poll sleep after the last BUSY read. A sleep stretched by a
	// preemption tells no more of when than its overrun counts for, so its end is taken no later
	// than that: one preempted sleep does not make every later nap oversleep.
	bigtime_t latest = fLastBusy + fPollSleep + Overrun() + kOverrunSpread * fPollSleep;
	end = std::min(end, latest);
	bigtime_t middle = std::max<bigtime_t>(1, fLastBusy + (end - fLastBusy) / 2) * kEndUnit;
	if (known == 0)
		known = middle;
	else
		known = std::min(middle, known + known / kEndGrowth + fPollSleep * kEndUnit);
}


bigtime_t
SAA713xI2CPacer::Overrun() const
{
	return fOverrunSum / kOverrunWeight;
}
