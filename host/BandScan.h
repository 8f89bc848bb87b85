// Finding the stations for tunecast-host: a band scan that reports each station once, and the
// seeks to the next station above or below the current frequency. Frequencies are whole kHz
// here, so that the steps of a scan land on the frequencies a person would type.
#ifndef BAND_SCAN_H
#define BAND_SCAN_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

class TunecastAddOn;

// Frequencies from `from` up to `to`, in steps of `step`, all in kHz.
struct scan_range {
	int32_t from;
	int32_t to;
	int32_t step;
};

// The FM range the add-on accepts, the band a scan covers by default and seeks stay in, and
// the smallest step of a scan.
const int32_t kAddOnLowestFM = 85000;   // kHz
const int32_t kAddOnHighestFM = 108000; // kHz
const scan_range kFMBand = {87500, 107900, 100};
const int32_t kSmallestScanStep = 10; // kHz

// A station is heard over at least 0.25 MHz of the dial: its capture range, 125 kHz either
// side, as the tuner's steps of 62.5 kHz give it (four or five of them, 250 to 313 kHz). Two
// frequencies that hear nothing and lie no more than kCoarseSpan apart have no station
// between them, so a first pass at most this far apart tunes into every one; two stations
// whose capture ranges do not overlap leave a silence of at least one tuner step between
// them, which a tuning every kNarrowestSilence finds.
const int32_t kCoarseSpan = 250;       // kHz
const int32_t kNarrowestStation = 251; // kHz between the silent frequencies around a station
const int32_t kNarrowestSilence = 62;  // kHz

// A real tuner needs this long after a command before its signal bit can be trusted.
const uint32_t kDefaultSettle = 50;    // ms
const uint32_t kLongestSettle = 60000; // ms

// The one syntax of a number of MHz in the host's words: decimal digits with an optional
// fraction (94, 94.1); no sign, exponent, hexadecimal or space. False for anything else, or
// for digits too many for a double.
bool ParseMegahertz(const char* text, double* megahertz);

// Reads FROM:TO:STEP in MHz, each as ParseMegahertz reads it: FROM not above TO, both in the
// add-on's FM range, STEP at least 0.01 and at most the width of that range; each rounded to the
// kHz. False for anything else.
bool ParseScanRange(const char* text, scan_range* range);

// What InitCheck() answers for an add-on that found and set up a card.
const int32_t kInitCheckUsable = 0;

// Asked before each tuning step of a scan or seek; true stops it there.
typedef bool (*scan_stop_check)();

class BandScanner {
public:
	// Waits settle milliseconds after each tuning, with the platform's snooze; shows a progress
	// line on progress while it tunes (null: none). A scan or seek that stop stops, or whose
	// add-on loses its card (InitCheck() no longer kInitCheckUsable), prints no result, tunes
	// back to the frequency set before it (if any) and returns what it found.
	BandScanner(TunecastAddOn* addOn, uint32_t settle, FILE* progress,
				scan_stop_check stop = nullptr);

	// Finds the stations of the range: each run of neighbouring steps with a signal is one,
	// reported at the middle of the run, unless a frequency between two of its steps has none:
	// that splits it into stations of their own. Prints "station: F MHz" for each, in the order
	// found, then "scan: N stations between FROM and TO MHz". Then tunes back to the frequency
	// set before, or to the first station when none was set. Returns the number of stations.
	// FineScan tunes every step; Scan tunes a first pass every kCoarseSpan and, around each
	// frequency with a signal, the steps it needs to find the run's ends (Scan is FineScan for
	// a step of kCoarseSpan or more). Both find the same stations.
	int Scan(const scan_range& range);
	int FineScan(const scan_range& range);
	// Finds the next station above (up) or below the current frequency, in steps of the band's
	// step within the band, leaving the station it starts on (the nearest of close stations
	// heard on one run of steps, told apart as the scans do); tunes to it and prints
	// "WORD: F MHz", or prints "WORD: no station above F MHz" (below) and tunes back.
	bool Seek(bool up, const char* word);

private:
	int Finish(const scan_range& range, float before, const std::vector<int32_t>& stations);
	void ReportRun(const std::vector<int32_t>& run, int32_t low, int32_t high,
				   std::map<int32_t, bool>* heard, std::vector<int32_t>* stations);
	int32_t NextOnRun(std::vector<int32_t> run, int32_t behind, int32_t beyond, bool up,
					  bool leaving);
	std::vector<int32_t> SplitRun(const std::vector<int32_t>& run, int32_t low, int32_t high,
								  std::map<int32_t, bool>* heard);
	// The signal at a frequency of the scan, each tuned once; false once stopped.
	bool Probe(int32_t kHz, std::map<int32_t, bool>* heard);
	bool SignalAt(int32_t kHz);
	void Tune(int32_t kHz);
	void TuneBack(float before);
	void ClearProgress();
	bool Stopped();

	TunecastAddOn* fAddOn;
	uint32_t fSettle;
	FILE* fProgress;
	scan_stop_check fStop;
	bool fStopped;
};

#endif // BAND_SCAN_H
