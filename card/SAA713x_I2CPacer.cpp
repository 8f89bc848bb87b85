// The byte-step wait: the rule (a bounded poll) first, then the pause the pacer makes of what it
// has learned, then the learning: the steps' ends from the status reads around them, and the
// margin from the overrun of every sleep taken.
#include "SAA713x_I2CPacer.h"

#include <algorithm>

#include "KernelKit.h"

SAA713X_BUILD_NAMESPACE_BEGIN

namespace {

const int kNoStep = -1;
const int kNop = 0; // the attribute that starts no step

// The margin is the 90th percentile of the overruns of the last kOverrunWindow sleeps: it
// follows a machine whose sleeps change within that many sleeps, and a few sleeps stretched by
// preemptions do not move it.
const size_t kMarginPercent = 90;
const size_t kWholePercent = 100;
const bigtime_t kFirstSpread = 4; // poll sleeps: how late a first step's bracket may end

// The reads at once in a row while the clock stands still (a model's clock, which moves only
// with the sleeps): at most this many, so that they cannot hold the wait; then the poll sleeps
// go on.
const int kStillReads = 1024;

} // namespace


SAA713xI2CPacer::SAA713xI2CPacer(bigtime_t pollSleep, int giveUpReads, bigtime_t giveUpTime)
	: fPollSleep(pollSleep), fGiveUpReads(giveUpReads),
	  fGiveUpTime(giveUpTime), fStepEnd{}, fKnown{}, fOverruns{}, fOverrunCount(0), fNextOverrun(0),
	  fMargin(0), fWithheld(0), fPending(kNoStep), fPendingStart(0), fStep(kNoStep), fStart(0),
	  fReadTime(0), fLastBusy(-1), fAsked(0), fBusyReads(0), fStillReads(0), fWeighed(false)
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
	fBusyReads = 0;
	fStillReads = 0;
	fWeighed = false;
}


// #pragma mark - The rule


// The give-up is the plain poll's whatever the pacer has learned. snooze sleeps at least what
// it asks, so the sleeps asked are time that has passed, also where a model answers the sleeps
// and not the clock.
bool
SAA713xI2CPacer::KeepWaiting(bool busy)
{
	if (!busy) {
		LearnEnd(Now());
		return false;
	}
	fLastBusy = Now();
	fBusyReads++;
	bool givesUp = fBusyReads >= fGiveUpReads && std::max(Now(), fAsked) >= fGiveUpTime;
	return !givesUp;
}


// The plain poll sleeps the poll sleep. On a step whose end is known the pacer first weighs a
// nap, once; then reads at once until shortly after the end, and polls after that.
void
SAA713xI2CPacer::Pause()
{
	if (KnowsStep()) {
		if (!fWeighed) {
			fWeighed = true;
			if (NapOrProbe())
				return;
		}
		if (ReadsAtOnce()) {
			ReadAtOnce();
			return;
		}
	}
	Sleep(fPollSleep);
}


// #pragma mark - The pause of a known step


bool
SAA713xI2CPacer::KnowsStep() const
{
	return fStep != kNoStep && fKnown[fStep];
}


// The time of the next status read since the step began.
bigtime_t
SAA713xI2CPacer::Now() const
{
	return fReadTime - fStart;
}


// A nap from now until the margin before the step's end, where that leaves a poll sleep or more.
// Otherwise, on a step with a poll sleep left, every kProbeEvery-th such wait sleeps a poll
// sleep as a probe, which tells the margin whether sleeps have become shorter; while probes
// come back within the step, every such wait probes, so that the margin learns it soon.
bool
SAA713xI2CPacer::NapOrProbe()
{
	bigtime_t left = fStepEnd[fStep] - (system_time() - fStart);
	bigtime_t nap = left - fMargin;
	if (nap >= fPollSleep) {
		Sleep(nap);
		return true;
	}
	if (left < fPollSleep || ++fWithheld < kProbeEvery)
		return false;
	bool fitted = Sleep(fPollSleep) <= left - fPollSleep;
	fWithheld = fitted ? kProbeEvery - 1 : 0;
	return true;
}


// Until a margin and a poll sleep after the known end, unless the clock stands still.
bool
SAA713xI2CPacer::ReadsAtOnce() const
{
	bigtime_t until = fStepEnd[fStep] + fMargin + fPollSleep;
	return Now() <= until && fStillReads < kStillReads;
}


void
SAA713xI2CPacer::ReadAtOnce()
{
	bigtime_t before = fReadTime;
	fReadTime = system_time();
	fStillReads = fReadTime == before ? fStillReads + 1 : 0;
}


// #pragma mark - Learning


// The time after the sleep is the time of the status read that follows it; the overrun is the
// sleep's own, timed around it. Returns the overrun.
bigtime_t
SAA713xI2CPacer::Sleep(bigtime_t asked)
{
	bigtime_t before = system_time();
	snooze(asked);
	fReadTime = system_time();
	fAsked += asked;
	bigtime_t overrun = std::max<bigtime_t>(0, fReadTime - before - asked);
	LearnOverrun(overrun);
	return overrun;
}


void
SAA713xI2CPacer::LearnOverrun(bigtime_t overrun)
{
	fOverruns[fNextOverrun] = overrun;
	fNextOverrun = (fNextOverrun + 1) % kOverrunWindow;
	fOverrunCount = std::min(fOverrunCount + 1, kOverrunWindow);

	bigtime_t sorted[kOverrunWindow];
	std::copy(fOverruns, fOverruns + fOverrunCount, sorted);
	size_t index = (fOverrunCount - 1) * kMarginPercent / kWholePercent;
	std::nth_element(sorted, sorted + index, sorted + fOverrunCount);
	fMargin = sorted[index];
}


// The step ended after its last BUSY read and by this read. A known end is moved into that
// bracket, so that it follows a step that takes longer or shorter than it did. A first end is
// the bracket's middle; a sleep stretched by a preemption tells no more of when than a few
// poll sleeps past a sleep's usual overrun, so the bracket ends no later than that.
void
SAA713xI2CPacer::LearnEnd(bigtime_t end)
{
	if (fStep == kNoStep)
		return;

	bigtime_t busy = std::max<bigtime_t>(0, fLastBusy);
	bigtime_t& known = fStepEnd[fStep];
	if (fKnown[fStep]) {
		known = std::min(std::max(known, busy), end);
		return;
	}
	bigtime_t overrun = std::min(fMargin, kFirstSpread * fPollSleep);
	bigtime_t latest = busy + fPollSleep + overrun + kFirstSpread * fPollSleep;
	end = std::min(end, latest);
	known = busy + (end - busy) / 2;
	fKnown[fStep] = true;
}

SAA713X_BUILD_NAMESPACE_END
