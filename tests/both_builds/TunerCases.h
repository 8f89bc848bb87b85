// The tuner commands of both builds of the card, one row per call: what the tuner at 0xC2
// received and whether the two range lines appeared. Each build's tuner test runs the rows
// against its own column.
#ifndef TUNER_CASES_H
#define TUNER_CASES_H

#include <limits>
#include <vector>

#include "platform/Types.h"
#include "tests/shared_helpers/TableRow.h"

enum tuner_call { TUNE_FM, TUNE_TV, TURN_OFF };

struct tuner_outcome {
	std::vector<uint8> command; // the bytes the tuner received; empty: nothing was sent
	bool rangeLines;
};

struct tuner_case : table_row {
	tuner_call call;
	float frequency;
	const char* hertz; // the frequency as the range line prints it
	tuner_outcome tool;
	tuner_outcome addon;
};

const float kNotANumber = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

const tuner_case kTunerCases[] = {
	{"Radio94_1",
	 TUNE_FM,
	 94.1f,
	 "94099998.474121",
	 {{0x08, 0x75, 0x8E, 0x05}, false},
	 {{0x08, 0x74, 0x8E, 0xA5}, false}},
	{"Radio100",
	 TUNE_FM,
	 100.0f,
	 "100000000.000000",
	 {{0x08, 0xD4, 0x8E, 0x05}, false},
	 {{0x08, 0xD3, 0x8E, 0xA5}, false}},
	// 98.7 is 98.69999694824219 in single precision: the fraction of 16 f is below 0.8.
	{"Radio98_7SinglePrecision",
	 TUNE_FM,
	 98.7f,
	 "98699996.948242",
	 {{0x08, 0xBF, 0x8E, 0x05}, false},
	 {{0x08, 0xBE, 0x8E, 0xA5}, false}},
	{"Radio120OutOfRangeStillSent",
	 TUNE_FM,
	 120.0f,
	 "120000000.000000",
	 {{0x0A, 0x14, 0x8E, 0x05}, true},
	 {{0x0A, 0x13, 0x8E, 0xA5}, true}},
	{"Radio65ToolLowestBound",
	 TUNE_FM,
	 65.0f,
	 "65000000.000000",
	 {{0x06, 0xA4, 0x8E, 0x05}, false},
	 {{0x06, 0xA3, 0x8E, 0xA5}, true}},
	{"Radio85AddOnLowestBound",
	 TUNE_FM,
	 85.0f,
	 "85000000.000000",
	 {{0x07, 0xE4, 0x8E, 0x05}, false},
	 {{0x07, 0xE3, 0x8E, 0xA5}, false}},
	{"Radio108AddOnHighestBound",
	 TUNE_FM,
	 108.0f,
	 "108000000.000000",
	 {{0x09, 0x54, 0x8E, 0x05}, false},
	 {{0x09, 0x53, 0x8E, 0xA5}, false}},
	{"Radio108_25OnlyAddOnOutOfRange",
	 TUNE_FM,
	 108.25f,
	 "108250000.000000",
	 {{0x09, 0x58, 0x8E, 0x05}, false},
	 {{0x09, 0x57, 0x8E, 0xA5}, true}},
	{"Radio108_5ToolHighestBound",
	 TUNE_FM,
	 108.5f,
	 "108500000.000000",
	 {{0x09, 0x5C, 0x8E, 0x05}, false},
	 {{0x09, 0x5B, 0x8E, 0xA5}, true}},
	// Truncation goes toward zero, and a negative divider still fits its integer.
	{"RadioNegative",
	 TUNE_FM,
	 -10.0f,
	 "-10000000.000000",
	 {{0x01, 0xF4, 0x8E, 0x05}, true},
	 {{0x01, 0xF3, 0x8E, 0xA5}, true}},
	{"RadioNotANumberSendsNothing", TUNE_FM, kNotANumber, "nan", {{}, true}, {{}, true}},
	{"RadioInfinitySendsNothing", TUNE_FM, kInfinity, "inf", {{}, true}, {{}, true}},
	// 16 f no longer fits a 32-bit integer.
	{"RadioDividerBeyondIntSendsNothing",
	 TUNE_FM,
	 2.0e8f,
	 "200000000000000.000000",
	 {{}, true},
	 {{}, true}},
	{"TV163_25",
	 TUNE_TV,
	 163.25f,
	 "163250000.000000",
	 {{0x0D, 0x08, 0x8E, 0x01}, false},
	 {{0x0D, 0x08, 0x8E, 0x01}, false}},
	{"TV165LowBandTop",
	 TUNE_TV,
	 165.0f,
	 "165000000.000000",
	 {{0x0D, 0x24, 0x8E, 0x01}, false},
	 {{0x0D, 0x24, 0x8E, 0x01}, false}},
	{"TV165_0625MidBand",
	 TUNE_TV,
	 165.0625f,
	 "165062500.000000",
	 {{0x0D, 0x25, 0x8E, 0x02}, false},
	 {{0x0D, 0x25, 0x8E, 0x02}, false}},
	{"TV445MidBandTop",
	 TUNE_TV,
	 445.0f,
	 "445000000.000000",
	 {{0x1E, 0xA4, 0x8E, 0x02}, false},
	 {{0x1E, 0xA4, 0x8E, 0x02}, false}},
	{"TV445_25HighBand",
	 TUNE_TV,
	 445.25f,
	 "445250000.000000",
	 {{0x1E, 0xA8, 0x8E, 0x08}, false},
	 {{0x1E, 0xA8, 0x8E, 0x08}, false}},
	{"TV500",
	 TUNE_TV,
	 500.0f,
	 "500000000.000000",
	 {{0x22, 0x14, 0x8E, 0x08}, false},
	 {{0x22, 0x14, 0x8E, 0x08}, false}},
	{"TV44ToolLowestBound",
	 TUNE_TV,
	 44.0f,
	 "44000000.000000",
	 {{0x05, 0x94, 0x8E, 0x01}, false},
	 {{0x05, 0x94, 0x8E, 0x01}, true}},
	{"TV850OnlyAddOnOutOfRange",
	 TUNE_TV,
	 850.0f,
	 "850000000.000000",
	 {{0x37, 0xF4, 0x8E, 0x08}, false},
	 {{0x37, 0xF4, 0x8E, 0x08}, true}},
	{"TV900ToolHighestBound",
	 TUNE_TV,
	 900.0f,
	 "900000000.000000",
	 {{0x3B, 0x14, 0x8E, 0x08}, false},
	 {{0x3B, 0x14, 0x8E, 0x08}, true}},
	// N = 34324 = 0x8614: only its low 15 bits go out, bit 7 of the first byte stays clear.
	{"TVDividerOver15BitsLowBitsSent",
	 TUNE_TV,
	 2100.0f,
	 "2100000000.000000",
	 {{0x06, 0x14, 0x8E, 0x08}, true},
	 {{0x06, 0x14, 0x8E, 0x08}, true}},
	{"TVNotANumberSendsNothing", TUNE_TV, kNotANumber, "nan", {{}, true}, {{}, true}},
	{"TVNegativeInfinitySendsNothing", TUNE_TV, -kInfinity, "-inf", {{}, true}, {{}, true}},
	{"TurnOff",
	 TURN_OFF,
	 0.0f,
	 "",
	 {{0x00, 0x00, 0x81, 0x00}, false},
	 {{0x00, 0x00, 0x81, 0x00}, false}},
};

#endif // TUNER_CASES_H
