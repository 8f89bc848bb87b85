// The band scan and the seeks of tunecast-host: each step tunes through SetFrequency, waits the
// settling time and asks IsSignalSet.
#include "host/BandScan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addon/TunecastAddOn.h"
#include "platform/KernelKit.h"

static const double kKHzPerMHz = 1000.0;
static const int32_t kKHzPer10KHz = 10;
static const bigtime_t kMicrosecondsPerMillisecond = 1000;
static const double kSmallestStepMHz = 0.01;
static const size_t kRangeFields = 3;
static const char* const kLongestProgress = "tuning 000.00 MHz";
// Where a run has no silent frequency on a side: the range ends there.
static const int32_t kOpen = INT32_MIN;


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


// The grid point of the range above kHz (kOpen: the range's first).
static int32_t
GridAbove(const scan_range& range, int32_t kHz)
{
	if (kHz == kOpen || kHz < range.from)
		return range.from;
	return range.from + ((kHz - range.from) / range.step + 1) * range.step;
}


// A first pass every kCoarseSpan cannot miss a station. From each frequency it hears, the
// station's first step follows from the steps between it and the silent frequency before it
// (those that hear form a run up to it, so a bisection finds where), and its last step from a
// walk up to the first silent step; steps that the narrowest station must cover between a
// silent frequency and a heard one are taken as heard without tuning them. The next pass
// frequency lies kCoarseSpan above the last silent frequency (on a step, after a run).
int
BandScanner::Scan(const scan_range& range)
{
	if (range.step >= kCoarseSpan)
		return FineScan(range);

	float before = fAddOn->GetFrequency();
	std::map<int32_t, bool> heard;
	std::vector<int32_t> stations;
	int32_t silent = kOpen; // the last silent frequency; nothing below it is left to scan
	bool afterRun = false;  // silent is the step that ended a run
	while (!fStopped) {
		int32_t pass = silent == kOpen ? range.from : silent + kCoarseSpan;
		// Right after a run the next station may begin at once: the pass is then the step
		// the fine scan tunes there, so that a station found leaves one step fewer to look at.
		if (afterRun)
			pass = silent + kCoarseSpan / range.step * range.step;
		pass = std::min(pass, range.to);
		afterRun = false;
		if (silent != kOpen && pass <= silent)
			break;
		if (!Probe(pass, &heard)) {
			silent = pass;
			continue;
		}

		// The steps between the silent frequency and the heard one: a suffix of them hears.
		std::vector<int32_t> between;
		for (int32_t kHz = GridAbove(range, silent); kHz < pass; kHz += range.step)
			between.push_back(kHz);
		int32_t low = silent;
		size_t lowest = 0;
		size_t above = between.size();
		while (lowest < above && !fStopped) {
			size_t middle = lowest + (above - lowest) / 2;
			if (Probe(between[middle], &heard)) {
				above = middle;
			} else {
				low = between[middle];
				lowest = middle + 1;
			}
		}
		int32_t first = lowest < between.size() ? between[lowest] : GridAbove(range, pass - 1);

		std::vector<int32_t> run;
		int32_t end = kOpen;
		for (int32_t kHz = first; kHz <= range.to && !fStopped; kHz += range.step) {
			bool inferred = kHz <= pass || (low != kOpen && kHz - low < kNarrowestStation);
			if (!inferred && !Probe(kHz, &heard)) {
				end = kHz;
				break;
			}
			run.push_back(kHz);
		}
		// A station heard at the range's end only, past its last step, is not one of its steps.
		if (fStopped || run.empty())
			break;
		ReportRun(run, low, end, &heard, &stations);
		if (end == kOpen)
			break;
		silent = end;
		afterRun = true;
	}
	return Finish(range, before, stations);
}


int
BandScanner::FineScan(const scan_range& range)
{
	float before = fAddOn->GetFrequency();
	std::map<int32_t, bool> heard;
	std::vector<int32_t> stations;
	std::vector<int32_t> run;
	int32_t low = kOpen;
	for (int32_t kHz = range.from; kHz <= range.to; kHz += range.step) {
		bool signal = Probe(kHz, &heard);
		if (fStopped)
			break;
		if (signal) {
			run.push_back(kHz);
			continue;
		}
		if (!run.empty())
			ReportRun(run, low, kHz, &heard, &stations);
		run.clear();
		low = kHz;
	}
	if (!run.empty() && !fStopped)
		ReportRun(run, low, kOpen, &heard, &stations);
	return Finish(range, before, stations);
}


// A run of heard steps between the silent frequencies low and high (kOpen: not known) is one
// station, or several where a frequency between two of its steps is silent. Only where a
// station as narrow as kNarrowestStation fits on each side can that frequency be silent; it is
// tuned there, at points no further apart than kNarrowestSilence, so that the narrowest
// silence between two stations is found. The stations' middles, in order; none once stopped.
std::vector<int32_t>
BandScanner::SplitRun(const std::vector<int32_t>& run, int32_t low, int32_t high,
					  std::map<int32_t, bool>* heard)
{
	std::vector<int32_t> middles;
	size_t start = 0;
	for (size_t i = 0; i + 1 < run.size(); i++) {
		int32_t gap = run[i + 1] - run[i];
		int32_t points = (gap + kNarrowestSilence - 1) / kNarrowestSilence;
		for (int32_t k = 1; k < points; k++) {
			int32_t kHz = run[i] + gap * k / points;
			if ((low != kOpen && kHz - low < kNarrowestStation) ||
				(high != kOpen && high - kHz < kNarrowestStation))
				continue;
			if (Probe(kHz, heard))
				continue;
			if (fStopped)
				return std::vector<int32_t>();
			middles.push_back(run[start] + (run[i] - run[start]) / 2);
			start = i + 1;
			low = kHz;
			break;
		}
	}
	middles.push_back(run[start] + (run.back() - run[start]) / 2);
	return middles;
}


void
BandScanner::ReportRun(const std::vector<int32_t>& run, int32_t low, int32_t high,
					   std::map<int32_t, bool>* heard, std::vector<int32_t>* stations)
{
	for (int32_t middle : SplitRun(run, low, high, heard)) {
		stations->push_back(middle);
		printf("station: %s MHz\n", MHzText(middle).c_str());
	}
}


// Prints the count and tunes to the first station or back; a stopped scan prints nothing and
// tunes back.
int
BandScanner::Finish(const scan_range& range, float before, const std::vector<int32_t>& stations)
{
	if (fStopped) {
		TuneBack(before);
		return static_cast<int>(stations.size());
	}
	printf("scan: %d stations between %s and %s MHz\n", static_cast<int>(stations.size()),
		   MHzText(range.from).c_str(), MHzText(range.to).c_str());
	if (before == 0.0f && !stations.empty())
		Tune(stations.front());
	else
		TuneBack(before);
	return static_cast<int>(stations.size());
}


bool
BandScanner::Seek(bool up, const char* word)
{
	float before = fAddOn->GetFrequency();
	int32_t current = ToKHz(before);
	int32_t step = up ? kFMBand.step : -kFMBand.step;
	bool inBand = current >= kFMBand.from && current <= kFMBand.to;
	// Still on the station the seek starts from: the steps with a signal next to it are that
	// station, or close stations after it.
	bool leaving = inBand && !Stopped() && SignalAt(current);

	int32_t kHz = current + step;
	if (up && kHz < kFMBand.from)
		kHz = kFMBand.from;
	else if (!up && kHz > kFMBand.to)
		kHz = kFMBand.to;
	std::vector<int32_t> run; // the steps of a run with a signal, in the seek's direction
	if (leaving)
		run.push_back(current);
	int32_t behind = kOpen; // the silent step before the run
	int32_t found = kOpen;
	for (; kHz >= kFMBand.from && kHz <= kFMBand.to && !Stopped(); kHz += step) {
		if (SignalAt(kHz)) {
			run.push_back(kHz);
			continue;
		}
		if (!run.empty()) {
			found = NextOnRun(run, behind, kHz, up, leaving);
			if (found != kOpen || fStopped)
				break;
			run.clear();
			leaving = false;
		}
		behind = kHz;
	}
	if (!fStopped && found == kOpen && !run.empty())
		found = NextOnRun(run, behind, kOpen, up, leaving);

	if (fStopped) {
		TuneBack(before);
		return false;
	}
	if (found == kOpen) {
		printf("%s: no station %s %s MHz\n", word, up ? "above" : "below",
			   MHzText(current).c_str());
		TuneBack(before);
		return false;
	}
	Tune(found);
	printf("%s: %s MHz\n", word, MHzText(found).c_str());
	return true;
}


// Where a seek goes on a run of steps with a signal, given in its direction between the silent
// steps behind and beyond (kOpen: not known): the nearest station of the run, or, on the run of
// the station it starts on (leaving), the one after that; kOpen when there is none.
int32_t
BandScanner::NextOnRun(std::vector<int32_t> run, int32_t behind, int32_t beyond, bool up,
					   bool leaving)
{
	if (leaving)
		behind = kOpen;
	if (!up)
		std::reverse(run.begin(), run.end());
	std::map<int32_t, bool> heard;
	std::vector<int32_t> middles =
		SplitRun(run, up ? behind : beyond, up ? beyond : behind, &heard);
	if (!up)
		std::reverse(middles.begin(), middles.end());
	size_t next = leaving ? 1 : 0;
	return next < middles.size() ? middles[next] : kOpen;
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
