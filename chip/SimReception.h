// What the simulated tuner receives: FM stations at fixed frequencies. The tuner takes its
// frequency from the divider of the last command it was sent and reports a signal in bit 6 of
// its status byte while that frequency lies within the capture range of a station, once it has
// settled after the command.
#ifndef SIM_RECEPTION_H
#define SIM_RECEPTION_H

#include <functional>
#include <string>
#include <vector>

#include "platform/Types.h"

// The FM band of the tuner: f = N / 16 - 41.25 MHz for the divider N, in steps of 62.5 kHz.
const int64 kSimTunerStepHz = 62500;
const int64 kSimTunerFMOffsetHz = 41250000;
// A station is received while the tuned frequency lies at most this far from it, either side:
// two divider steps. That is wider than one step plus the 50 kHz by which the add-on build
// tunes low, so both builds receive a station when set on it exactly.
const int64 kSimCaptureRangeHz = 2 * kSimTunerStepHz;
// The longest settling time a card description may give.
const int32 kSimMaxSettle = 60000; // ms

// The command: bits 14-8 and 7-0 of the divider, a control byte and a band byte, in which
// bit 2 selects the FM band (the TV bands and the off command leave it clear).
const size_t kSimTunerCommandSize = 4;
const uint8 kSimTunerDividerHighMask = 0x7F;
const uint8 kSimTunerFMBandBit = 0x04;
// The status byte: bit 6 says a station is received.
const uint8 kSimTunerSignalBit = 0x40;

class SAA713xSimReception {
public:
	// The card's time in microseconds: virtual while the card answers sleeps in virtual time.
	typedef std::function<bigtime_t()> time_source;

	// Stations in kHz; settle in microseconds.
	SAA713xSimReception(const std::vector<int32>& stations, bigtime_t settle, time_source now);

	// A command the tuner took, all its bytes; a command shorter than four bytes tunes nothing.
	void Tune(const std::vector<uint8>& command);
	// The status byte as read: the given one with bit 6 telling whether a station is received.
	uint8 Status(uint8 given) const;

private:
	bool Receives() const;

	std::vector<int32> fStations; // kHz
	bigtime_t fSettle;
	time_source fNow;
	bool fOnFMBand;     // the last command tuned the FM band
	int64 fFrequency;   // Hz, decoded from the last command's divider
	bigtime_t fTunedAt; // the card's time of the last command
};

// True for a word that starts an option of a tuner line below.
bool SimIsReceptionOption(const std::string& token);
// The options of a tuner line after its status: "stations F ..." (MHz, at most three
// decimals) and "settle MS". False with *error set for a bad option; *stations stays empty
// when the line names none.
bool SimParseReception(const std::vector<std::string>& tokens, size_t first,
					   std::vector<int32>* stations, bigtime_t* settle, std::string* error);

#endif // SIM_RECEPTION_H
