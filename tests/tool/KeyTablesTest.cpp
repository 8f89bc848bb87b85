// The remote-control key tables: the 128 key names, and the six vendor code maps as the IR
// receiver decodes them, every raw code of each model polled once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "card/RC_Keys.h"
#include "tests/shared_helpers/TableRow.h"
#include "tests/tool/IRReceiverFixture.h"

namespace {

// #pragma mark - Key names

const std::set<int> kPlaceholderKeys = {75,  76,  104, 105, 106, 112, 113,
										114, 115, 116, 117, 120, 121};


struct key_name_case {
	uint32 number;
	const char* name;
};

const key_name_case kKeyNames[] = {
	{0, "0"},
	{10, "1/2/3 Digits"},
	{20, "Colour saturation +"},
	{33, "Channel -"},
	{36, "Spatial Stereo On/Off"},
	{46, "2nd Controls (USA:menu)"},
	{47, "PIP shift"},
	{72, "Sound or menu func. 1"},
	{89, "PiP Shift"},
	{93, "Main freezed"},
	{110, "Cyan"},
	{111, "Index"},
	{127, "Cleaning up 4"},
};


// #pragma mark - Vendor code maps

// Every record of the six maps by key: the raw code of each map, -1 where it has none.
struct key_codes_row {
	uint8 key;
	const char* name;
	int codes[6]; // corvane, cinergy, eztv, avacs, avermedia, videomate
};

const key_codes_row kKeyCodes[] = {
	{0, "0", {15, 0, 0, 2, 34, 31}},
	{1, "1", {3, 1, 5, 1, 40, 22}},
	{2, "2", {4, 2, 6, 11, 24, 23}},
	{3, "3", {5, 3, 7, 27, 56, 24}},
	{4, "4", {7, 4, 9, 5, 36, 25}},
	{5, "5", {8, 5, 10, 9, 20, 26}},
	{6, "6", {9, 6, 11, 21, 52, 27}},
	{7, "7", {11, 7, 13, 6, 44, 28}},
	{8, "8", {12, 8, 14, 10, 28, 29}},
	{9, "9", {13, 9, 15, 18, 60, 30}},
	{10, "1/2/3 Digits", {-1, 18, -1, -1, -1, -1}},
	{11, "Channel/Program", {-1, 11, 48, -1, -1, 34}},
	{12, "Power", {0, 10, 18, 30, 0, -1}},
	{13, "Mute", {27, 20, 27, 24, 10, 20}},
	{15, "Display", {17, -1, -1, -1, 8, -1}},
	{16, "Volume +", {20, 15, 42, 22, 62, 18}},
	{17, "Volume -", {23, 16, 17, 20, 30, 21}},
	{30, "Search", {-1, -1, 47, 28, 42, -1}},
	{32, "Channel +", {18, 13, 24, 31, 49, 16}},
	{33, "Channel -", {19, 14, 25, 23, 17, 19}},
	{35, "1st/2nd Language", {-1, -1, 2, -1, -1, 32}},
	{37, "Mono/Stereo", {26, -1, -1, -1, -1, -1}},
	{38, "Sleep Timer", {-1, -1, -1, -1, -1, 33}},
	{40, "RF Switch/PIP select", {14, 17, -1, 3, -1, -1}},
	{48, "Pause", {-1, 34, 32, -1, 22, 8}},
	{50, "Rewind", {-1, 28, 31, 4, 50, 10}},
	{52, "Forward", {-1, 29, 41, 12, -1, 15}},
	{53, "Play", {-1, 31, 45, 17, 6, -1}},
	{54, "Stop", {-1, 35, 44, 8, 54, 7}},
	{55, "Recording", {-1, 30, 43, 0, 38, 4}},
	{56, "External 1", {24, -1, -1, -1, -1, -1}},
	{63, "System select", {16, -1, 3, -1, -1, -1}},
	{72, "Sound or menu func. 1", {21, 19, -1, -1, 4, -1}},
	{80, "Cursor step up", {-1, 21, 12, -1, -1, 12}},
	{81, "Cursor step down", {-1, 22, 16, -1, -1, 14}},
	{85, "Cursor step left", {-1, 23, 8, -1, -1, 11}},
	{86, "Cursor step right", {-1, 24, 4, -1, -1, 13}},
	{88, "Full Screen", {2, 12, -1, 25, 12, -1}},
	{100, "Recall", {6, -1, 20, 19, -1, -1}},
	{107, "Red", {-1, -1, -1, -1, 46, -1}},
	{108, "Green", {-1, -1, -1, -1, 33, -1}},
	{109, "Yellow", {-1, -1, -1, -1, 14, -1}},
	{110, "Cyan", {-1, -1, -1, -1, 1, -1}},
};

struct vendor_map_case : table_row {
	ir_model model;
	int column; // in kKeyCodes
	uint32 codePins;
	uint32 keyDownPins; // set with every code
};

const vendor_map_case kVendorMaps[] = {
	{"Corvane", IR_MODEL_CORVANE, 0, 0x0EC00000, 0x00040000},
	{"Cinergy", IR_MODEL_CINERGY, 1, 0x0000003F, 0},
	{"EZTV", IR_MODEL_EZTV, 2, 0x0000017C, 0},
	{"Avacs", IR_MODEL_AVACS, 3, 0x0000001F, 0},
	{"AverMedia", IR_MODEL_AVERMEDIA, 4, 0x000007C8, 0x00000010},
	{"VideoMate", IR_MODEL_VIDEOMATE, 5, 0x0000003F, 0},
};

const char* const kKeyLineStart = "[IR] Key = \"";

// The pins that carry code: bit k of the code on the k-th lowest pin of codePins.
uint32
PinsForCode(uint32 code, uint32 codePins)
{
	uint32 pins = 0;
	uint32 nextBit = 0;
	for (uint32 pin = 0; pin < 32; pin++) {
		if ((codePins & (1u << pin)) == 0)
			continue;
		if ((code & (1u << nextBit)) != 0)
			pins |= 1u << pin;
		nextBit++;
	}
	return pins;
}


// The number a key name has in rc_keys, or -1.
int
KeyNumber(const std::string& name)
{
	for (const rc_key& key : rc_keys) {
		if (name == key.name)
			return key.code;
	}
	return -1;
}


class VendorMapTest : public IRReceiverTest {
protected:
	// Polls every raw code the model's code pins can carry, at verbosity 0, and returns the
	// names printed for the codes that the map holds. The codes go from the highest down, so
	// that no status repeats the one before (nor the 0 that a new receiver starts from).
	std::map<uint32, std::string>
	DecodeAllCodes(const vendor_map_case& row)
	{
		std::vector<uint32> codes;
		std::vector<uint32> pins;
		for (uint32 code = 1u << __builtin_popcount(row.codePins); code-- > 0;) {
			codes.push_back(code);
			pins.push_back(PinsForCode(code, row.codePins) | row.keyDownPins);
		}

		SelectModels({row.model});
		Receiver().SetVerbosity(0);
		ir_run run = Poll(pins);
		EXPECT_EQ(run.err, "");

		std::map<uint32, std::string> names;
		std::vector<std::string> lines = SplitLines(run.out);
		EXPECT_EQ(lines.size(), codes.size());
		for (size_t i = 0; i < codes.size() && i < lines.size(); i++) {
			EXPECT_EQ(run.results[i], static_cast<int>(codes[i]));
			if (lines[i].rfind(kKeyLineStart, 0) != 0) {
				EXPECT_EQ(lines[i], "[IR] Uknown Key: GPIO = " + Hex(pins[i]) +
										", Key Code = " + std::to_string(codes[i]));
				continue;
			}
			// The name stands in double quotes, padded with spaces.
			std::string padded = lines[i].substr(strlen(kKeyLineStart));
			padded = padded.substr(0, padded.rfind('"'));
			names[codes[i]] = padded.substr(0, padded.find_last_not_of(' ') + 1);
		}
		return names;
	}

	static std::vector<std::string>
	SplitLines(const std::string& text)
	{
		std::vector<std::string> lines;
		for (size_t start = 0; start < text.size();) {
			size_t end = text.find('\n', start);
			if (end == std::string::npos)
				end = text.size();
			lines.push_back(text.substr(start, end - start));
			start = end + 1;
		}
		return lines;
	}

	static std::string
	Hex(uint32 value)
	{
		char text[16];
		snprintf(text, sizeof(text), "0x%08X", value);
		return text;
	}
};


class VendorMaps : public VendorMapTest, public testing::WithParamInterface<vendor_map_case> {};

} // namespace


TEST(KeyNames, PlaceholdersExactlyAtTheThirteenNumbers)
{
	for (uint32 number = 0; number < kRCKeyCount; number++) {
		SCOPED_TRACE(number);
		ASSERT_NE(rc_keys[number].name, nullptr);
		EXPECT_EQ(rc_keys[number].code, number);
		bool placeholder = strncmp(rc_keys[number].name, "KEY_", 4) == 0;
		EXPECT_EQ(placeholder, kPlaceholderKeys.count(number) == 1);
		if (placeholder) {
			EXPECT_EQ(rc_keys[number].name, "KEY_" + std::to_string(number));
		}
	}
}


TEST(KeyNames, EveryNameIsDistinct)
{
	std::set<std::string> names;
	for (const rc_key& key : rc_keys)
		names.insert(key.name);
	EXPECT_EQ(names.size(), kRCKeyCount);
}


TEST(KeyNames, NamesLetterForLetter)
{
	for (const key_name_case& row : kKeyNames)
		EXPECT_STREQ(rc_keys[row.number].name, row.name) << "key " << row.number;
	for (const key_codes_row& row : kKeyCodes)
		EXPECT_STREQ(rc_keys[row.key].name, row.name) << "key " << int(row.key);
}


TEST_P(VendorMaps, HoldExactlyTheRecordsOfTheTable)
{
	const vendor_map_case& row = GetParam();
	std::map<uint32, std::string> expected;
	for (const key_codes_row& key : kKeyCodes) {
		if (key.codes[row.column] >= 0)
			expected[key.codes[row.column]] = key.name;
	}

	// Every code the table does not list decodes as an unknown key.
	EXPECT_EQ(DecodeAllCodes(row), expected);
}


TEST_P(VendorMaps, NameEachRealKeyBelow111AtMostOnce)
{
	const vendor_map_case& row = GetParam();
	std::map<uint32, std::string> names = DecodeAllCodes(row);

	std::set<int> keys;
	for (const auto& entry : names) {
		SCOPED_TRACE(entry.second);
		int key = KeyNumber(entry.second);
		EXPECT_GE(key, 0);
		EXPECT_LT(key, 111);
		EXPECT_EQ(kPlaceholderKeys.count(key), 0u);
		EXPECT_TRUE(keys.insert(key).second) << "key named twice";
	}
}


INSTANTIATE_TEST_SUITE_P(KeyTables, VendorMaps, testing::ValuesIn(kVendorMaps), RowName());
