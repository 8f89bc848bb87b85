// The tool build's bus diagnostics: the scan of every bus address with the device names, and
// the EEPROM dump with its two errors, also on a stuck bus and on one where every step fails.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/both_builds/I2CBusFixture.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

// Splits text into its lines, line ends kept.
std::vector<std::string>
Lines(const std::string& text)
{
	std::vector<std::string> lines;
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find('\n', start);
		end = end == std::string::npos ? text.size() : end + 1;
		lines.push_back(text.substr(start, end - start));
		start = end;
	}
	return lines;
}


struct scan_case : table_row {
	const char* devices; // card description lines
	const char* lines;
};

const scan_case kScanCases[] = {
	{"EEPROMAndTunerInAddressOrder", "i2c 0xC2 tuner\ni2c 0xA0 eeprom\n",
	 "I2CBus Scan: Found EEPROM at adress 0xA0\n"
	 "I2CBus Scan: Found Tuner at adress 0xC2\n"},
	{"UnknownDevicesWithoutLeadingZeros", "i2c 0x42 device\ni2c 0x08 device\n",
	 "I2CBus Scan: Found an unknown device at adress 0x8\n"
	 "I2CBus Scan: Found an unknown device at adress 0x42\n"},
	{"EveryNamedAddress",
	 "i2c 0x20 device\ni2c 0x86 device\ni2c 0xC0 tuner\ni2c 0xC4 tuner\ni2c 0xC6 tuner\n",
	 "I2CBus Scan: Found MPEG Encoder at adress 0x20\n"
	 "I2CBus Scan: Found TDA9887 at adress 0x86\n"
	 "I2CBus Scan: Found Tuner at adress 0xC0\n"
	 "I2CBus Scan: Found Tuner at adress 0xC4\n"
	 "I2CBus Scan: Found Tuner at adress 0xC6\n"},
	{"LastAddress", "i2c 0xFE device\n", "I2CBus Scan: Found an unknown device at adress 0xFE\n"},
	{"EmptyBus", "", ""},
};


struct dump_case : table_row {
	const char* devices;
	const char* lines;
};

const dump_case kDumpErrorCases[] = {
	{"NoEEPROM", "i2c 0xC2 tuner\n", "Error while addressing the EEPROM (got = -2147483647).\n"},
	{"ReadingFails", "i2c 0xA0 eeprom\nfault i2c 0xA1 NO_ACKN\n",
	 "Error while reading the EEPROM (got -1)\n"},
};


// A bus that fails every message, and what the scan and the dump make of it.
struct broken_bus_case : table_row {
	std::function<void(SAA713xSimCard&)> breakBus;
	const char* dumpLine;
	size_t scanSnoozes;
};

const broken_bus_case kBrokenBusCases[] = {
	// Every address step polls for 1 ms, every 5 microseconds; the BUSY left behind needs no
	// reset.
	{"StuckBusy", [](SAA713xSimCard& card) { card.SetBusyReads(kSimBusStuck); },
	 "Error while addressing the EEPROM (got = -2147483647).\n", 128 * 200},
	// Each message fails at its address step (one BUSY read); the reset before the next one
	// clears the error. The first step's wait sleeps once; after it the engine knows that such
	// a step ends at once and reads its status again without a sleep.
	{"EveryStepFails",
	 [](SAA713xSimCard& card) { card.QueueI2COutcomes(std::vector<uint8>(256, ARB_LOST)); },
	 "Error while addressing the EEPROM (got = -2147483647).\n", 1},
	// The first message fails (one sleep); every reset after it gives up after 16 polls.
	{"ErrorNeverClears",
	 [](SAA713xSimCard& card) {
		 card.QueueI2COutcomes({ARB_LOST});
		 card.SetErrorClear(SIM_CLEAR_NEVER);
	 },
	 "Error while addressing the EEPROM (got = 0).\n", 1 + 127 * 16},
};


// An engine whose Read and Write answer from the test instead of the bus, and record their
// calls: the diagnostics must reach the bus through these two virtual operations.
class ScriptedEngine : public SAA713xI2C {
public:
	struct call {
		bool read;
		unsigned char address;
		unsigned long length;
	};

	explicit ScriptedEngine(SAA713xGPIO& gpio) : SAA713xI2C(gpio) {}

	int32
	Read(unsigned char addr, unsigned char* buf, unsigned long len) override
	{
		calls.push_back({true, addr, len});
		for (unsigned long i = 0; i < len; i++)
			buf[i] = static_cast<unsigned char>(i);
		auto found = readResults.find(addr);
		return found != readResults.end() ? found->second : -1;
	}

	int32
	Write(unsigned char addr, unsigned char* buf, unsigned long len) override
	{
		calls.push_back({false, addr, len});
		written.insert(written.end(), buf, buf + len);
		return writeResult;
	}

	std::map<unsigned char, int32> readResults;
	int32 writeResult = -1;
	std::vector<call> calls;
	std::vector<uint8> written;
};


} // namespace

class ScanTest : public I2CBusTest, public testing::WithParamInterface<scan_case> {};


TEST_P(ScanTest, NamesEveryDeviceThatAnswers)
{
	UseDescription(std::string(kBareCard) + GetParam().devices);
	SAA713xI2C& i2c = I2C();

	captured_output output = CaptureOutput([&] { i2c.ScanBus(); });

	EXPECT_EQ(output.out, GetParam().lines);
	EXPECT_EQ(output.err, "");
}


INSTANTIATE_TEST_SUITE_P(Buses, ScanTest, testing::ValuesIn(kScanCases), RowName());


TEST_F(I2CBusTest, ScanReadsOneByteFromEveryEvenAddress)
{
	UseDescription(std::string(kBareCard) + "i2c 0xA0 eeprom\n");
	SAA713xI2C& i2c = I2C();

	CaptureOutput([&] { i2c.ScanBus(); });

	std::vector<uint8> expected;
	for (int address = 0x01; address <= 0xFF; address += 2)
		expected.push_back(static_cast<uint8>(address));
	EXPECT_EQ(MessageAddresses(), expected);
	ASSERT_EQ(Card().Log().I2CMessages().size(), 128u);
	EXPECT_EQ(Card().Log().I2CMessages()[0x50].bytes.size(), 1u);
}


TEST_F(I2CBusTest, DumpPrintsTheWholeEEPROMSixteenBytesALine)
{
	UseDescription(kBareCard);
	std::vector<uint8> bytes;
	for (int i = 0; i < 256; i++)
		bytes.push_back(static_cast<uint8>(i));
	ASSERT_TRUE(Card().AddEEPROM(0xA0, bytes));
	SAA713xI2C& i2c = I2C();

	int32 result = -1;
	captured_output output = CaptureOutput([&] { result = i2c.DumpEEPROM(); });

	EXPECT_EQ(result, 0);
	std::vector<std::string> lines = Lines(output.out);
	ASSERT_EQ(lines.size(), 16u);
	EXPECT_EQ(lines[0], "EEPROM Dump 00: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n");
	EXPECT_EQ(lines[1], "EEPROM Dump 10: 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F\n");
	EXPECT_EQ(lines[15], "EEPROM Dump F0: F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF\n");

	// The start offset 0 is written first, then the 256 bytes are read in one message.
	std::vector<sim_i2c_message> messages = Card().Log().I2CMessages();
	ASSERT_EQ(messages.size(), 2u);
	EXPECT_EQ(messages[0].bytes, std::vector<uint8>{0x00});
	EXPECT_EQ(messages[1].address, 0xA1);
	EXPECT_EQ(messages[1].bytes, bytes);
}


TEST_F(I2CBusTest, ScanCountsEveryReadResultOfZeroOrMoreAsFound)
{
	ScriptedEngine engine(Registers());
	engine.readResults = {{0x10, 0}, {0x20, 1}, {0x30, -2}};

	captured_output output = CaptureOutput([&] { engine.ScanBus(); });

	EXPECT_EQ(output.out, "I2CBus Scan: Found an unknown device at adress 0x10\n"
						  "I2CBus Scan: Found MPEG Encoder at adress 0x20\n");
	ASSERT_EQ(engine.calls.size(), 128u);
	for (size_t i = 0; i < engine.calls.size(); i++) {
		EXPECT_TRUE(engine.calls[i].read);
		EXPECT_EQ(engine.calls[i].address, 2 * i);
		EXPECT_EQ(engine.calls[i].length, 1u);
	}
	EXPECT_TRUE(Card().Log().I2CMessages().empty());
}


TEST_F(I2CBusTest, DumpAddressesAndReadsTheEEPROMThroughWriteAndRead)
{
	ScriptedEngine engine(Registers());
	engine.writeResult = 1;
	engine.readResults = {{0xA0, 256}};

	int32 result = -1;
	captured_output output = CaptureOutput([&] { result = engine.DumpEEPROM(); });

	EXPECT_EQ(result, 0);
	EXPECT_EQ(Lines(output.out).size(), 16u);
	ASSERT_EQ(engine.calls.size(), 2u);
	EXPECT_FALSE(engine.calls[0].read);
	EXPECT_EQ(engine.calls[0].address, 0xA0);
	EXPECT_EQ(engine.written, std::vector<uint8>{0x00});
	EXPECT_TRUE(engine.calls[1].read);
	EXPECT_EQ(engine.calls[1].address, 0xA0);
	EXPECT_EQ(engine.calls[1].length, 256u);
	EXPECT_TRUE(Card().Log().I2CMessages().empty());
}


class DumpErrorTest : public I2CBusTest, public testing::WithParamInterface<dump_case> {};


TEST_P(DumpErrorTest, PrintsTheFailedStepAndNoDumpLine)
{
	UseDescription(std::string(kBareCard) + GetParam().devices);
	SAA713xI2C& i2c = I2C();

	int32 result = 0;
	captured_output output = CaptureOutput([&] { result = i2c.DumpEEPROM(); });

	EXPECT_EQ(result, -1);
	EXPECT_EQ(output.out, GetParam().lines);
	EXPECT_EQ(output.err, "");
}


INSTANTIATE_TEST_SUITE_P(Failures, DumpErrorTest, testing::ValuesIn(kDumpErrorCases), RowName());


class BrokenBusTest : public I2CBusTest, public testing::WithParamInterface<broken_bus_case> {};


TEST_P(BrokenBusTest, ScanFindsNothingAndDumpFailsWithinBounds)
{
	const broken_bus_case& row = GetParam();
	SAA713xI2C& i2c = I2C();
	row.breakBus(Card());

	captured_output scan = CaptureOutput([&] { i2c.ScanBus(); });
	EXPECT_EQ(scan.out, "");
	EXPECT_EQ(Card().Log().Snoozes().size(), row.scanSnoozes);

	int32 result = 0;
	captured_output dump = CaptureOutput([&] { result = i2c.DumpEEPROM(); });
	EXPECT_EQ(result, -1);
	EXPECT_EQ(dump.out, row.dumpLine);
}


INSTANTIATE_TEST_SUITE_P(Buses, BrokenBusTest, testing::ValuesIn(kBrokenBusCases), RowName());
