// The band scan and the seeks of tunecast-host: each step tunes through SetFrequency, waits the
// settling time and asks IsSignalSet.
#include "BandScan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "KernelKit.h"
#include "TunecastAddOn.h"

static const double kKHzPerMHz = 1000.0;
static const int32_t kKHzPer10KHz = 10;
static const bigtime_t kMicrosecondsPerMillisecond = 1000;
static const double kSmallestStepMHz = 0.01;
static const size_t kRangeFields = 3;
static const char* const kLongestProgress = "tuning 000.00 MHz";


static bool
IsDigit(char c)
{
	return c >= '0' && c <= '9';
}


bool
ParseMegahertz(const char* text, double* megahertz)
{
	const char* at = text;
	if (!IsDigit(*at))
		return false;
	while (IsDigit(*at))
		at++;
	if (*at == '.') {
		at++;
		if (!IsDigit(*at))
			return false;
		while (IsDigit(*at))
			at++;
	}
	if (*at != '\0')
		return false;

	// Decimal digits only, so strtod reads them as written.
	*megahertz = strtod(text, nullptr);
	return std::isfinite(*megahertz);
}


static int32_t
ToKHz(double megahertz)
{
	return static_cast<int32_t>(std::lround(megahertz * kKHzPerMHz));
}


static double
ToMHz(int32_t kHz)
{
	return kHz / kKHzPerMHz;
}


// F with two decimals, rounded to the nearest 10 kHz.
static std::string
MHzText(int32_t kHz)
{
	int32_t tens = (kHz + kKHzPer10KHz / 2) / kKHzPer10KHz;
	char text[32];
	snprintf(text, sizeof(text), "%d.%02d", static_cast<int>(tens / 100),
			 static_cast<int>(tens % 100));
	return text;
}


bool
ParseScanRange(const char* text, scan_range* range)
{
	std::string fields[kRangeFields];
	const char* start = text;
	for (size_t i = 0; i < kRangeFields; i++) {
		const char* colon = strchr(start, ':');
		if ((colon == nullptr) != (i == kRangeFields - 1))
			return false;
		fields[i] = colon != nullptr ? std::string(start, colon) : std::string(start);
		start = colon + 1;
	}

	double from, to, step;
	if (!ParseMegahertz(fields[0].c_str(), &from) || !ParseMegahertz(fields[1].c_str(), &to) ||
		!ParseMegahertz(fields[2].c_str(), &step))
		return false;
	double lowest = ToMHz(kAddOnLowestFM);
	double highest = ToMHz(kAddOnHighestFM);
	if (from < lowest || to > highest || from > to)
		return false;
	if (step < kSmallestStepMHz || step > highest - lowest)
		return false;

	range->from = ToKHz(from);
	range->to = ToKHz(to);
	range->step = ToKHz(step);
	return true;
}


BandScanner::BandScanner(TunecastAddOn* addOn, uint32_t settle, FILE* progress,
						 scan_stop_check stop)
	: fAddOn(addOn), fSettle(settle), fProgress(progress), fStop(stop), fStopped(false)
{}


int
BandScanner::Scan(const scan_range& range)
{
	return ScanBy(range, std::max(range.step, kCoarseSpan / range.step * range.step));
}


int
BandScanner::FineScan(const scan_range& range)
{
	return ScanBy(range, range.step);
}


// Every run of the fine steps with a signal is at least as wide as a coarse step or holds an
// end of the range, so it holds a frequency of the coarse pass; from there its steps are
// followed out to the first ones without a signal on either side.
int
BandScanner::ScanBy(const scan_range& range, int32_t coarse)
{
	float before = fAddOn->GetFrequency();
	std::map<int32_t, bool> heard;
	std::vector<int32_t> stations;
	int32_t covered = range.from - range.step; // the last step of the runs found so far
	for (int32_t kHz = range.from; kHz < range.to + coarse && !fStopped; kHz += coarse) {
		int32_t at = std::min(kHz, range.to);
		if (at <= covered || !Probe(at, &heard))
			continue;
		signal_run run;
		run.Extend(at);
		for (int32_t down = at - range.step; down > covered && Probe(down, &heard);
			 down -= range.step)
			run.start = down;
		for (int32_t up = at + range.step; up <= range.to && Probe(up, &heard); up += range.step)
			run.end = up;
		covered = run.end;
		if (!fStopped)
			Report(run, &stations);
	}
	if (fStopped) {
		TuneBack(before);
		return static_cast<int>(stations.size());
	}
	Finish(range, before, stations);
	return static_cast<int>(stations.size());
}


void
BandScanner::Finish(const scan_range& range, float before, const std::vector<int32_t>& stations)
{
	printf("scan: %d stations between %s and %s MHz\n", static_cast<int>(stations.size()),
		   MHzText(range.from).c_str(), MHzText(range.to).c_str());
	if (before == 0.0f && !stations.empty())
		Tune(stations.front());
	else
		TuneBack(before);
}


bool
BandScanner::Seek(bool up, const char* word)
{
	float before = fAddOn->GetFrequency();
	int32_t current = ToKHz(before);
	int32_t step = up ? kFMBand.step : -kFMBand.step;
	bool inBand = current >= kFMBand.from && current <= kFMBand.to;
	// Still on the station the seek starts from: its neighbours with a signal are that station.
	bool leaving = inBand && !Stopped() && SignalAt(current);

	int32_t kHz = current + step;
	if (up && kHz < kFMBand.from)
		kHz = kFMBand.from;
	else if (!up && kHz > kFMBand.to)
		kHz = kFMBand.to;
	signal_run run;
	for (; kHz >= kFMBand.from && kHz <= kFMBand.to && !Stopped(); kHz += step) {
		bool signal = SignalAt(kHz);
		if (leaving)
			leaving = signal;
		else if (signal)
			run.Extend(kHz);
		else if (run.open)
			break;
	}

	if (fStopped) {
		TuneBack(before);
		return false;
	}
	if (!run.open) {
		printf("%s: no station %s %s MHz\n", word, up ? "above" : "below",
			   MHzText(current).c_str());
		TuneBack(before);
		return false;
	}
	Tune(run.Middle());
	printf("%s: %s MHz\n", word, MHzText(run.Middle()).c_str());
	return true;
}


void
BandScanner::Report(signal_run& run, std::vector<int32_t>* stations)
{
	stations->push_back(run.Middle());
	run.open = false;
	printf("station: %s MHz\n", MHzText(stations->back()).c_str());
}


bool
BandScanner::Probe(int32_t kHz, std::map<int32_t, bool>* heard)
{
	auto known = heard->find(kHz);
	if (known != heard->end())
		return known->second;
	if (Stopped())
		return false;
	bool signal = SignalAt(kHz);
	(*heard)[kHz] = signal;
	return signal;
}


// Tunes, waits for the tuner to settle and asks for the signal. The progress line stands
// while the tuner settles and is wiped before the query, whose line the card library prints.
bool
BandScanner::SignalAt(int32_t kHz)
{
	if (fProgress != nullptr) {
		fprintf(fProgress, "\rtuning %s MHz", MHzText(kHz).c_str());
		fflush(fProgress);
	}
	Tune(kHz);
	if (fSettle > 0)
		snooze(static_cast<bigtime_t>(fSettle) * kMicrosecondsPerMillisecond);
	ClearProgress();
	bool signal = fAddOn->IsSignalSet();
	fStopped = fStopped || fAddOn->InitCheck() != kInitCheckUsable;
	return signal && !fStopped;
}


void
BandScanner::Tune(int32_t kHz)
{
	fAddOn->SetFrequency(ToMHz(kHz));
}


// Back to the frequency set before a scan or seek; nothing when none was set.
void
BandScanner::TuneBack(float before)
{
	if (before != 0.0f)
		fAddOn->SetFrequency(before);
}


// Wipes the progress line, so that the next line on the terminal starts clean.
void
BandScanner::ClearProgress()
{
	if (fProgress == nullptr)
		return;
	fprintf(fProgress, "\r%*s\r", static_cast<int>(strlen(kLongestProgress)), "");
	fflush(fProgress);
}


// Whether the stop check has answered true, now or at an earlier step.
bool
BandScanner::Stopped()
{
	fStopped = fStopped || (fStop != nullptr && fStop());
	return fStopped;
}
