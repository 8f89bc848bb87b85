// The pacing of the byte-step waits: the step ends learned from the status reads around them,
// the overrun of this machine's sleeps learned from the sleeps taken, and the choice between a
// sleep and a read at once that follows from both.
#include "SAA713x_I2CPacer.h"

#include <algorithm>

#include "KernelKit.h"

SAA713X_BUILD_NAMESPACE_BEGIN

namespace {

const int kNoStep = -1;
const int kNop = 0; // the attribute that starts no step

// The overrun of a sleep is a running mean over about kOverrunWeight sleeps; one sleep
// stretched by a preemption counts for at most kOverrunSpread poll sleeps above the mean.
const bigtime_t kOverrunWeight = 8;
const bigtime_t kOverrunSpread = 4;

// A nap ends a margin before the step's end: the mean overrun, and as much more as keeps the
// sleeps' lateness past the margin at kLateBudget on the mean. Each sleep's lateness (counted
// up to kLateCap) adds a share to the margin, and each sleep, and each wait that the margin
// kept from a nap, takes a share of the budget off it. In sixteenths of a microsecond, the
// shares 1/kLateGain.
const bigtime_t kSixteenths = 16;
const bigtime_t kLateBudget = 3 * kSixteenths; // three microseconds
const bigtime_t kLateCap = 100;                // microseconds
const bigtime_t kLateGain = 4;

// The reads at once in a row while the clock stands still (a model's clock, which moves only
// with the sleeps): at most this many, so that they cannot hold the wait; then the poll sleeps
// go on.
const int kStillReads = 1024;

} // namespace


SAA713xI2CPacer::SAA713xI2CPacer(bigtime_t pollSleep)
	: fPollSleep(pollSleep), fStepEnd{}, fKnown{}, fOverrunMean(0), fOverrunKnown(false),
	  fExtraMargin(0), fPending(kNoStep), fPendingStart(0), fStep(kNoStep), fStart(0), fReadTime(0),
	  fLastBusy(-1), fAsked(0), fStillReads(0), fWeighed(false)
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
	fStillReads = 0;
	fWeighed = false;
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


// A sleep lasts at least its overrun past what it asks: a step that ends sooner is read at once
// until its end, and a longer one is slept through up to that overrun before its end. The nap
// is weighed once, after the first read, and a step still BUSY well after its end goes back to
// the poll sleep.
void
SAA713xI2CPacer::Pause()
{
	bigtime_t now = fReadTime - fStart;
	if (fStep != kNoStep && fKnown[fStep]) {
		bigtime_t end = fStepEnd[fStep];
		if (!fWeighed) {
			fWeighed = true;
			bigtime_t nap = end - now - Margin();
			if (nap >= fPollSleep) {
				Sleep(nap);
				return;
			}
			if (nap + fExtraMargin / kSixteenths >= fPollSleep)
				ShrinkExtraMargin();
		}
		if (now <= end + Margin() + fPollSleep && fStillReads < kStillReads) {
			bigtime_t before = fReadTime;
			fReadTime = system_time();
			fStillReads = fReadTime == before ? fStillReads + 1 : 0;
			return;
		}
	}
	Sleep(fPollSleep);
}


// The time after the sleep is the time of the status read that follows it.
void
SAA713xI2CPacer::Sleep(bigtime_t asked)
{
	snooze(asked);
	bigtime_t before = fReadTime;
	fReadTime = system_time();
	fAsked += asked;

	bigtime_t mean = fOverrunMean / kOverrunWeight;
	bigtime_t overrun = std::max<bigtime_t>(0, fReadTime - before - asked);
	if (!fOverrunKnown) {
		fOverrunMean = std::min(overrun, kOverrunSpread * fPollSleep) * kOverrunWeight;
		fOverrunKnown = true;
		return;
	}
	bigtime_t late = std::min(std::max<bigtime_t>(0, overrun - Margin()), kLateCap);
	fExtraMargin += late * kSixteenths / kLateGain;
	ShrinkExtraMargin();
	fOverrunMean += std::min(overrun, mean + kOverrunSpread * fPollSleep) - mean;
}


// The step ended after its last BUSY read and by this read. A known end is moved into that
// bracket, so that it follows a step that takes longer or shorter than it did. A first end is
// the bracket's middle; a sleep stretched by a preemption tells no more of when than its
// overrun counts for, so the bracket ends no later than that.
void
SAA713xI2CPacer::Learn(bigtime_t end)
{
	if (fStep == kNoStep)
		return;

	bigtime_t busy = std::max<bigtime_t>(0, fLastBusy);
	bigtime_t& known = fStepEnd[fStep];
	if (fKnown[fStep]) {
		known = std::min(std::max(known, busy), end);
		return;
	}
	bigtime_t latest = busy + fPollSleep + Margin() + kOverrunSpread * fPollSleep;
	end = std::min(end, latest);
	known = busy + (end - busy) / 2;
	fKnown[fStep] = true;
}


void
SAA713xI2CPacer::ShrinkExtraMargin()
{
	fExtraMargin = std::max<bigtime_t>(0, fExtraMargin - kLateBudget / kLateGain);
}


bigtime_t
SAA713xI2CPacer::Margin() const
{
	return fOverrunMean / kOverrunWeight + fExtraMargin / kSixteenths;
}

SAA713X_BUILD_NAMESPACE_END
