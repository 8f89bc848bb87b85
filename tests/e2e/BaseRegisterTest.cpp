// Cards whose base register 0 cannot hold the chip's register block, run end to end: cardtool
// and the add-on give up before mapping anything, and touch no register; base registers that
// do hold the block still work wherever they sit in their page.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/shared_helpers/Program.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

// Each table row becomes a simulated card with a tuner on its i2c bus, described in one temporary
// file while a second collects the trace. One test starts cardtool on that card, the other loads
// the add-on into its host. Both judge the run by exit status, output and trace: a usable card
// must reach the tuner, an unusable one must leave no "mmio" line.
const char* const kFailureLine = "Failed to initialize SAA713x card. Quitting now.\n";

struct base_register_case : table_row {
	const char* options; // the options of the card's pci line
	bool usable;
};

// Size and alignment are both measured against a block of 0x400 bytes. 0xF7000200 is a multiple of
// 0x200 but not of 0x400, so it fails despite its full size, while 0xF7000C00 + 0x400 = 0xF7001000
// ends exactly at the page boundary and passes. In the flags, bit 0 marks I/O space and 0x08
// prefetchable memory.
const base_register_case kBaseRegisters[] = {
	{{"SmallAtStartOfPage"}, "bar0 0xF7000000 0x10", false},
	{{"SmallAtEndOfPage"}, "bar0 0xF7000FF0 0x10", false},
	{{"OneByteAtEndOfPage"}, "bar0 0xF7000FFF 1", false},
	{{"OneByteShortOfTheBlock"}, "bar0 0xF7000000 0x3FF", false},
	{{"Unaligned"}, "bar0 0xF7000003 0x400", false},
	{{"AlignedToHalfTheBlock"}, "bar0 0xF7000200 0x400", false},
	{{"IOSpace"}, "bar0 0xF7000000 0x400 bar0-flags 0x01", false},
	{{"BlockAtEndOfPage"}, "bar0 0xF7000C00 0x400", true},
	{{"LargerThanTheBlock"}, "bar0 0xF7000000 0x1000", true},
	{{"PrefetchableMemory"}, "bar0 0xF7000000 0x400 bar0-flags 0x08", true},
};

std::string
CardWith(const base_register_case& row)
{
	return std::string("pci 1131:7134 ") + row.options + "\ni2c 0xC2 tuner\n";
}


// The trace's lines of one kind ("driver", "mmio", ...).
std::vector<std::string>
LinesOfKind(const std::vector<std::string>& lines, const std::string& kind)
{
	std::vector<std::string> result;
	for (const std::string& line : lines) {
		// Searching backwards from position 0 can match only at the start of the line; the added
		// space keeps a longer word from matching.
		if (line.rfind(kind + " ", 0) == 0)
			result.push_back(line);
	}
	return result;
}


bool
HasLineStarting(const std::vector<std::string>& lines, const std::string& start)
{
	for (const std::string& line : lines) {
		if (line.rfind(start, 0) == 0)
			return true;
	}
	return false;
}


class BaseRegisterTest : public testing::TestWithParam<base_register_case> {};


TEST_P(BaseRegisterTest, CardtoolStopsBeforeMappingAWindowThatCannotHoldTheRegisters)
{
	const base_register_case& row = GetParam();
	TemporaryFile card(CardWith(row));
	TemporaryFile trace;
	program_run run;
	run.arguments = {"-r", "94.1"};
	run.environment = {"SAA713X_SIM_CARD=" + card.Path(), "SAA713X_SIM_TRACE=" + trace.Path()};

	program_result result = RunProgram(CARDTOOL_SIM_PATH, run);

	ASSERT_TRUE(result.exited);
	std::vector<std::string> lines = trace.Lines();
	std::vector<std::string> driver = LinesOfKind(lines, "driver");
	// Stops here on an empty trace, since back() needs an element.
	ASSERT_FALSE(driver.empty());
	EXPECT_EQ(driver.back(), "driver close");
	EXPECT_EQ(result.out, "");
	if (row.usable) {
		EXPECT_EQ(result.status, 0);
		EXPECT_EQ(result.err, "");
		EXPECT_TRUE(HasLineStarting(lines, "i2c 0xC2 write 08 75 8E 05"));
		EXPECT_TRUE(HasLineStarting(driver, "driver UNMAP_MEMORY SAA713x_Registers -> B_OK"));
		return;
	}
	// The -1 that main returns, cut to the eight bits of an exit status.
	EXPECT_EQ(result.status, 255);
	EXPECT_EQ(result.err, kFailureLine);
	// Shows that the window was refused before any mapping request, not that a request failed.
	EXPECT_FALSE(HasLineStarting(driver, "driver MAP_MEMORY"));
	EXPECT_EQ(LinesOfKind(lines, "mmio"), std::vector<std::string>());
}


TEST_P(BaseRegisterTest, AddOnIsUnusableOnAWindowThatCannotHoldTheRegisters)
{
	const base_register_case& row = GetParam();
	TemporaryFile card(CardWith(row));
	TemporaryFile trace;
	program_run run;
	run.arguments = {CORVANE2K_SIM_PATH, "init-check", "set-frequency=101.7", "signal"};
	run.environment = {"SAA713X_SIM_CARD=" + card.Path(), "SAA713X_SIM_TRACE=" + trace.Path()};

	program_result result = RunProgram(TUNECAST_HOST_PATH, run);

	ASSERT_TRUE(result.exited);
	// The host ends with 0 even without a usable card, so only its output tells the cases apart.
	EXPECT_EQ(result.status, 0);
	std::vector<std::string> lines = trace.Lines();
	if (row.usable) {
		EXPECT_EQ(SplitLines(result.out).front(), "init-check: 0");
		EXPECT_TRUE(HasLineStarting(lines, "i2c 0xC2 write"));
		return;
	}
	// set-frequency adds no line of its own here.
	EXPECT_EQ(result.out, "init-check: -1\nsignal: false\n");
	EXPECT_EQ(result.err, ">>> PCIDriver Opened.\n"
						  "tunecast-host: init-check: the add-on has no usable card "
						  "(saa713x-list shows what stands in the way of a real one)\n"
						  "<<< PCIDriver closed.\n");
	EXPECT_EQ(LinesOfKind(lines, "mmio"), std::vector<std::string>());
}


// The row labels become test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cards, BaseRegisterTest, testing::ValuesIn(kBaseRegisters), RowName());

} // namespace
