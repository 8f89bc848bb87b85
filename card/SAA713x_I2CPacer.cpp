// The byte-step wait: the rule (a bounded poll) first, then the pause the pacer makes of what it
// has learned, then the learning: the steps' ends from the status reads around them, and the
// margin from the overrun of every sleep taken.
#include "card/SAA713x_I2CPacer.h"

#include <algorithm>

#include "platform/KernelKit.h"

SAA713X_BUILD_NAMESPACE_BEGIN

namespace {

const int kNoStep = -1;
const int kNop = 0; // the attribute that starts no step

// A nap's margin before its step's end: at least the 90th percentile of the overruns of the
// last kOverrunWindow sleeps, and at least what keeps the naps' lateness past the end, on the
// mean over those overruns, at kLatePercent of the step; a heavy tail of late sleeps, as on a
// loaded machine, makes it long, and it follows a machine whose sleeps change within that many
// sleeps. Probes are held to the same share of the steps they are taken in.
const bigtime_t kLatePercent = 2;
const size_t kMarginPercent = 90;
const bigtime_t kWholePercent = 100;
const bigtime_t kLateCap = 100;      // microseconds
const bigtime_t kNoMargin = 1000000; // before any sleep: no nap fits

// Reads at once go on until a poll sleep past the known end and at most kAtOnceSpread poll
// sleeps of margin more; a first step's bracket ends no later than that.
const bigtime_t kAtOnceSpread = 4;

// The reads at once in a row while the clock stands still (a model's clock, which moves only
// with the sleeps): at most this many, so that they cannot hold the wait; then the poll sleeps
// go on.
const int kStillReads = 1024;

} // namespace


SAA713xI2CPacer::SAA713xI2CPacer(bigtime_t pollSleep, int giveUpReads, bigtime_t giveUpTime)
	: fPollSleep(pollSleep), fGiveUpReads(giveUpReads),
	  fGiveUpTime(giveUpTime), fStepEnd{}, fKnown{}, fOverruns{}, fOverrunCount(0), fNextOverrun(0),
	  fProbeCredit(0), fPending(kNoStep), fPendingStart(0), fStep(kNoStep), fStart(0), fReadTime(0),
	  fLastBusy(-1), fAsked(0), fBusyReads(0), fStillReads(0), fWeighed(false),
	  fWaitMargin(kNoMargin)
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
// Otherwise, on a step with a poll sleep left, a probe: a poll sleep, which tells the margin
// whether sleeps have become shorter, taken once the withheld waits since the last one have
// earned its expected lateness at kLatePercent of their steps.
bool
SAA713xI2CPacer::NapOrProbe()
{
	bigtime_t step = fStepEnd[fStep];
	bigtime_t left = step - (system_time() - fStart);
	fWaitMargin = MarginFor(step);
	bigtime_t nap = left - fWaitMargin;
	if (nap >= fPollSleep) {
		Sleep(nap);
		return true;
	}
	if (left < fPollSleep)
		return false;
	fProbeCredit += step * kLatePercent;
	bigtime_t cost =
		Lateness(left - fPollSleep) * kWholePercent / static_cast<bigtime_t>(fOverrunCount);
	if (fProbeCredit < cost)
		return false;
	fProbeCredit = 0;
	Sleep(fPollSleep);
	return true;
}


// Until a poll sleep and the wait's margin (at most kAtOnceSpread poll sleeps) past the known
// end, unless the clock stands still.
bool
SAA713xI2CPacer::ReadsAtOnce() const
{
	bigtime_t margin = std::min(fWaitMargin, kAtOnceSpread * fPollSleep);
	bigtime_t until = fStepEnd[fStep] + fPollSleep + margin;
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
}


// The lateness past its step's end of a sleep asked to end margin before it, summed over the
// window but for its sleep that overran most; a sleep's lateness counts for at most kLateCap, since
// a preemption longer than that would as likely have held a wait that read the status at once. That
// one is left out so that one preemption, rare on a machine whose sleeps keep time, does not
// withhold the naps until it has left the window: a tail of late sleeps still counts from its
// second sleep in the window on.
bigtime_t
SAA713xI2CPacer::Lateness(bigtime_t margin) const
{
	bigtime_t late = 0;
	bigtime_t worst = 0;
	for (size_t i = 0; i < fOverrunCount; i++) {
		bigtime_t one = std::min(std::max<bigtime_t>(0, fOverruns[i] - margin), kLateCap);
		late += one;
		worst = std::max(worst, one);
	}
	return late - worst;
}


// The larger of two margins: the 90th percentile of the window, so that no more than one nap
// in ten comes late where the sleeps keep to their usual overrun; and the least margin whose
// summed lateness is at most kLatePercent of the step for each sleep of the window, found by
// halving, so that a tail of very late sleeps turns the naps into reads at once. None where
// even a margin of the whole step leaves more lateness than that.
bigtime_t
SAA713xI2CPacer::MarginFor(bigtime_t step) const
{
	bigtime_t budget = step * static_cast<bigtime_t>(fOverrunCount) * kLatePercent / kWholePercent;
	if (fOverrunCount == 0 || Lateness(step) > budget)
		return kNoMargin;
	bigtime_t low = 0;
	bigtime_t high = step;
	while (low < high) {
		bigtime_t middle = low + (high - low) / 2;
		if (Lateness(middle) <= budget)
			high = middle;
		else
			low = middle + 1;
	}
	bigtime_t sorted[kOverrunWindow];
	std::copy(fOverruns, fOverruns + fOverrunCount, sorted);
	size_t index = (fOverrunCount - 1) * kMarginPercent / kWholePercent;
	std::nth_element(sorted, sorted + index, sorted + fOverrunCount);
	return std::max(low, sorted[index]);
}


// The step ended after its last BUSY read and by this read. A known end is moved into that
// bracket, so that it follows a step that takes longer or shorter than it did. A first end is
// the bracket's middle; a sleep stretched by a preemption tells no more of when than a few
// poll sleeps, so the bracket ends no later than a poll sleep and twice kAtOnceSpread more.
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
	bigtime_t latest = busy + (2 * kAtOnceSpread + 1) * fPollSleep;
	end = std::min(end, latest);
	known = busy + (end - busy) / 2;
	fKnown[fStep] = true;
}

SAA713X_BUILD_NAMESPACE_END
