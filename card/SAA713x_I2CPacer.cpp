// The pacing of the byte-step waits: the step times learned from the status reads that
// bracket each step's end, and the sleeps that follow from them.
#include "SAA713x_I2CPacer.h"

#include <algorithm>

#include "KernelKit.h"

namespace {

const int kNoStep = -1;
const int kNop = 0; // the attribute that starts no step

// A learned step end moves down by this share after a step that the nap slept through, and
// up by at most this share (plus a poll sleep) after one that it did not.
const bigtime_t kEndShrink = 32;
const bigtime_t kEndGrowth = 4;

// The overrun of a sleep is a running mean over about this many sleeps; one sleep stretched
// by a preemption counts for at most kOverrunSpread poll sleeps above the mean.
const bigtime_t kOverrunWeight = 8;
const bigtime_t kOverrunSpread = 4;

} // namespace


SAA713xI2CPacer::SAA713xI2CPacer(bigtime_t pollSleep)
	: fPollSleep(pollSleep), fStepEnd{}, fOverrunSum(0), fPending(kNoStep), fPendingStart(0),
	  fStep(kNoStep), fStart(0), fLastBusy(-1), fAsked(0), fSleeps(0), fNapped(false)
{}


void
SAA713xI2CPacer::StepStarted(int attribute)
{
	bool starts = attribute != kNop && attribute >= 0 && attribute < kSteps;
	fPending = starts ? attribute : kNoStep;
	fPendingStart = system_time();
}


void
SAA713xI2CPacer::BeginWait()
{
	fStep = fPending;
	fStart = fPending != kNoStep ? fPendingStart : system_time();
	fPending = kNoStep;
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
	bigtime_t now = system_time() - fStart;
	if (busy)
		fLastBusy = now;
	else
		Learn(now);
	return std::max(now, fAsked);
}


void
SAA713xI2CPacer::Sleep()
{
	bigtime_t asked = fPollSleep;
	if (fSleeps == 0 && fStep != kNoStep && fStepEnd[fStep] > 0) {
		bigtime_t nap = fStepEnd[fStep] - fLastBusy - Overrun();
		if (nap > fPollSleep) {
			asked = nap;
			fNapped = true;
		}
	}

	bigtime_t before = system_time();
	snooze(asked);
	bigtime_t overrun = std::max<bigtime_t>(0, system_time() - before - asked);
	overrun = std::min(overrun, Overrun() + kOverrunSpread * fPollSleep);
	fOverrunSum += overrun - Overrun();
	fAsked += asked;
	fSleeps++;
}


// The step ended between the last BUSY read and this one. A nap that reached past the end
// may have slept too long: the next one ends a little earlier. Otherwise the end moves to the
// middle of the two reads, upwards only gradually, so that one slow step does not make every
// later nap oversleep.
void
SAA713xI2CPacer::Learn(bigtime_t end)
{
	if (fStep == kNoStep || fLastBusy < 0)
		return;

	bigtime_t& known = fStepEnd[fStep];
	if (fNapped && fSleeps == 1) {
		known = std::max<bigtime_t>(1, known - std::max<bigtime_t>(1, known / kEndShrink));
		return;
	}
	bigtime_t middle = std::max<bigtime_t>(1, fLastBusy + (end - fLastBusy) / 2);
	if (known == 0)
		known = middle;
	else
		known = std::min(middle, known + known / kEndGrowth + fPollSleep);
}


bigtime_t
SAA713xI2CPacer::Overrun() const
{
	return fOverrunSum / kOverrunWeight;
}
