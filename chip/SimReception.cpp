// The simulated tuner's reception: the frequency decoded from the divider of a command, the
// capture range around each station, the settling time, and the tuner line's options.
#include "chip/SimReception.h"

#include <cctype>
#include <cstdlib>

#include "chip/SimInternal.h"
#include "platform/FormattedText.h"

namespace {

const char* const kStationsOption = "stations";
const char* const kSettleOption = "settle";

const int64 kHzPerKHz = 1000;
const bigtime_t kMicrosecondsPerMillisecond = 1000;
const int32 kKHzPerMHz = 1000;
// Four digits keep the result within int32: 9999.999 MHz is 9999999 kHz.
const size_t kMaxWholeDigits = 4; // MHz
const size_t kMaxDecimals = 3;    // down to kHz
const size_t kMaxSettleDigits = 5;


// True for empty text as well, so callers check for that themselves.
bool
AllDigits(const std::string& text)
{
	for (char c : text) {
		if (isdigit(static_cast<unsigned char>(c)) == 0)
			return false;
	}
	return true;
}


// "94.1" as 94100: whole MHz and at most three decimals, in kHz. Parsed as text, so that a
// station lies exactly where the description puts it.
bool
ParseKilohertz(const std::string& text, int32* kHz)
{
	size_t point = text.find('.');
	std::string whole = text.substr(0, point);
	std::string decimals = point == std::string::npos ? std::string() : text.substr(point + 1);
	if (whole.empty() || whole.size() > kMaxWholeDigits || decimals.size() > kMaxDecimals)
		return false;
	// A point must be followed by a digit: "94" passes, "94." does not.
	if ((point != std::string::npos && decimals.empty()) || !AllDigits(whole) ||
		!AllDigits(decimals))
		return false;
	// Padding gives the decimals their weight: "1" becomes "100", so "94.1" is 94 * 1000 + 100 =
	// 94100. Unpadded it would be 94001.
	decimals.append(kMaxDecimals - decimals.size(), '0');
	*kHz = static_cast<int32>(atoi(whole.c_str()) * kKHzPerMHz + atoi(decimals.c_str()));
	return true;
}


bool
ParseSettle(const std::string& text, bigtime_t* settle)
{
	// The digit limit keeps atoi from overflowing; the range is checked afterwards.
	if (text.empty() || text.size() > kMaxSettleDigits || !AllDigits(text))
		return false;
	int32 milliseconds = atoi(text.c_str());
	if (milliseconds > kSimMaxSettle)
		return false;
	*settle = milliseconds * kMicrosecondsPerMillisecond;
	return true;
}

} // namespace


// Until the first full command fOnFMBand is false, so no station is received.
SAA713xSimReception::SAA713xSimReception(const std::vector<int32>& stations, bigtime_t settle,
										 time_source now)
	: fStations(stations), fSettle(settle), fNow(now), fOnFMBand(false), fFrequency(0), fTunedAt(0)
{}


void
SAA713xSimReception::Tune(const std::vector<uint8>& command)
{
	// A short command leaves the former frequency and its settling time running.
	if (command.size() < kSimTunerCommandSize)
		return;
	// Bytes 0x08 0x76 give the divider 2166, and 2166 * 62500 - 41250000 is 94125000 Hz, 25 kHz
	// above a station at 94.1 MHz.
	int64 divider = static_cast<int64>(command[0] & kSimTunerDividerHighMask) << 8 | command[1];
	fOnFMBand = (command[3] & kSimTunerFMBandBit) != 0;
	fFrequency = divider * kSimTunerStepHz - kSimTunerFMOffsetHz;
	fTunedAt = fNow();
}


// Bit 6 of the given byte is dropped, so it never shows through.
uint8
SAA713xSimReception::Status(uint8 given) const
{
	uint8 status = given & ~kSimTunerSignalBit;
	return Receives() ? status | kSimTunerSignalBit : status;
}


bool
SAA713xSimReception::Receives() const
{
	if (!fOnFMBand || fNow() - fTunedAt < fSettle)
		return false;
	for (int32 station : fStations) {
		// kHzPerKHz makes the product 64-bit; the highest station a description can give would
		// overflow 32 bits in Hz.
		int64 distance = fFrequency - station * kHzPerKHz;
		if (distance >= -kSimCaptureRangeHz && distance <= kSimCaptureRangeHz)
			return true;
	}
	return false;
}


bool
SimIsReceptionOption(const std::string& token)
{
	return token == kStationsOption || token == kSettleOption;
}


// Options may come in either order, each once. Stations are appended, so *stations must be empty
// on entry, and after a failure it may hold those read so far.
bool
SimParseReception(const std::vector<std::string>& tokens, size_t first,
				  std::vector<int32>* stations, bigtime_t* settle, std::string* error)
{
	bool named = false;
	bool settles = false;
	*settle = 0;
	for (size_t at = first; at < tokens.size();) {
		const std::string& option = tokens[at++];
		if (option == kStationsOption && !named) {
			named = true;
			// Only "settle" or the end of the line closes the list; any other word must be a
			// frequency.
			for (; at < tokens.size() && tokens[at] != kSettleOption; at++) {
				int32 kHz;
				if (!ParseKilohertz(tokens[at], &kHz)) {
					*error = "bad station frequency '" + tokens[at] +
							 "' (MHz with at most three decimals, like 94.1)";
					return false;
				}
				stations->push_back(kHz);
			}
			if (stations->empty()) {
				*error = "'stations' needs at least one frequency in MHz";
				return false;
			}
		} else if (option == kSettleOption && !settles) {
			settles = true;
			// The end of the line is tested first, so that tokens[at] exists when it is read.
			if (at == tokens.size() || !ParseSettle(tokens[at], settle)) {
				*error = FormattedText("'settle' needs MS, whole milliseconds from 0 to %ld",
									   static_cast<long>(kSimMaxSettle));
				return false;
			}
			at++;
		} else {
			*error = "unexpected '" + option + "'";
			return false;
		}
	}
	// Checked after the loop because "settle" may stand before "stations".
	if (settles && !named) {
		*error = "'settle' needs 'stations' on the tuner line";
		return false;
	}
	return true;
}
