// The I2C engine's byte steps: which statuses count as success, the bounded waits, the bus
// reset, the predicates and the trace levels.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "registers/SAA713x_Registers.h"
#include "tests/both_builds/I2CBusFixture.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

// The register value of the attribute/status byte for an attribute and a status.
uint8
AttrStatus(i2c_attr attr, i2c_status status)
{
	// The attribute fills bits 6 and 7 and the status the bits below. The shift works on int,
	// hence the cast back to a byte.
	return static_cast<uint8>((attr << 6) | status);
}


struct predicate_case {
	// A plain int, so that the table can also hold -1 and 16, which lie outside the four status
	// bits of the register.
	int status;
	bool error;
	bool noDevOrAck;
	bool idle;
	bool busy;
};

// The classes leave gaps: the timeouts, the finished reads and writes and SW_ERR are neither
// errors, idle nor busy. NO_DEVICE and NO_ACKN are the two errors that also answer to
// IsNoDevOrAck.
const predicate_case kPredicateCases[] = {
	{-1, false, false, false, false},
	{IDLE, false, false, true, false},
	{DONE_STOP, false, false, true, false},
	{BUSY, false, false, false, true},
	{TO_SCL, false, false, false, false},
	{TO_ARB, false, false, false, false},
	{DONE_WRITE, false, false, false, false},
	{DONE_READ, false, false, false, false},
	{DONE_WRITE_TO, false, false, false, false},
	{DONE_READ_TO, false, false, false, false},
	{NO_DEVICE, true, true, false, false},
	{NO_ACKN, true, true, false, false},
	{BUS_ERR, true, false, false, false},
	{ARB_LOST, true, false, false, false},
	{SEQ_ERR, true, false, false, false},
	{ST_ERR, true, false, false, false},
	{SW_ERR, false, false, false, false},
	{16, false, false, false, false},
};


// One byte step that the chip ends in a chosen status, and the name its trace shows.
struct step_case : table_row {
	uint8 outcome;
	status_t result;
	const char* statusName;
};

// B_IO_ERROR stands exactly where kPredicateCases has its error column true. Timeouts and even
// SW_ERR therefore pass as B_OK, and a caller who must tell them apart has to look at the status
// itself. BUSY has no row, since the wait goes on for as long as the chip reports it.
const step_case kStepCases[] = {
	{"DoneWrite", DONE_WRITE, B_OK, "DONE_WRITE"},
	{"DoneRead", DONE_READ, B_OK, "DONE_READ"},
	{"DoneReadTimeout", DONE_READ_TO, B_OK, "DONE_READ_TO"},
	{"DoneWriteTimeout", DONE_WRITE_TO, B_OK, "DONE_WRITE_TO"},
	{"ClockTimeout", TO_SCL, B_OK, "TO_SCL"},
	{"ArbitrationTimeout", TO_ARB, B_OK, "TO_ARB"},
	{"SoftwareError", SW_ERR, B_OK, "SW_ERR"},
	{"Idle", IDLE, B_OK, "IDLE"},
	{"DoneStop", DONE_STOP, B_OK, "DONE_STOP"},
	{"NoDevice", NO_DEVICE, B_IO_ERROR, "NO_DEVICE"},
	{"NoAcknowledge", NO_ACKN, B_IO_ERROR, "NO_ACKN"},
	{"BusError", BUS_ERR, B_IO_ERROR, "BUS_ERR"},
	{"ArbitrationLost", ARB_LOST, B_IO_ERROR, "ARB_LOST"},
	{"SequenceError", SEQ_ERR, B_IO_ERROR, "SEQ_ERR"},
	{"StartStopError", ST_ERR, B_IO_ERROR, "ST_ERR"},
};


// A reset after a BUS_ERR, with what the chip makes of the written-back error.
struct reset_case : table_row {
	sim_error_clear clear;
	// Has no effect in the row whose error never clears.
	uint8 clearedTo;
	bool result;
	// The first write is the error itself without its attribute, 0x0B for BUS_ERR. The second sets
	// the NOP attribute over the cleared status and comes only if the bus is idle.
	std::vector<uint32> writes;
	size_t snoozes;
};

// DONE_READ is no error, so the wait ends without a sleep, but it is not idle either: the reset
// fails and skips the NOP write. An error that stays costs 16 sleeps before the reset gives up.
const reset_case kResetCases[] = {
	{"ClearsToDoneStop", SIM_CLEAR_TO_STATUS, DONE_STOP, true, {0x0B, 0x01}, 0},
	{"ClearsToIdle", SIM_CLEAR_TO_IDLE, IDLE, true, {0x0B, 0x00}, 0},
	{"ClearsToDoneRead", SIM_CLEAR_TO_STATUS, DONE_READ, false, {0x0B}, 0},
	{"NeverClears", SIM_CLEAR_NEVER, 0, false, {0x0B}, 16},
};


} // namespace

TEST(I2CPredicates, SortEveryStatusIntoItsClass)
{
	for (const predicate_case& row : kPredicateCases) {
		i2c_status status = static_cast<i2c_status>(row.status);
		// Names the status in a failure message, as all rows share these four checks.
		SCOPED_TRACE(row.status);
		EXPECT_EQ(SAA713xI2C::IsError(status), row.error);
		EXPECT_EQ(SAA713xI2C::IsNoDevOrAck(status), row.noDevOrAck);
		EXPECT_EQ(SAA713xI2C::IsBusIdle(status), row.idle);
		EXPECT_EQ(SAA713xI2C::IsBusy(status), row.busy);
	}
}


class I2CStepTest : public I2CBusTest, public testing::WithParamInterface<step_case> {};


TEST_P(I2CStepTest, OnlyErrorStatusesFailTheStep)
{
	SAA713xI2C& i2c = I2C();
	// Level 2 is needed for the status lines that the test reads back.
	i2c.SetVerbosity(2);
	Card().QueueI2COutcomes({GetParam().outcome});

	// Starts with a value that no row expects, so it cannot pass for an answer of the step.
	status_t result = B_ERROR;
	captured_output output = CaptureOutput([&] { result = i2c.SendByte(START, 0xC2); });

	EXPECT_EQ(result, GetParam().result);
	// The status read after the wait, by its name.
	std::string last = std::string("I2C Status <== ") + GetParam().statusName + "\n";
	// Guards the subtraction below: on a shorter output the unsigned difference would wrap and
	// substr would throw.
	ASSERT_GE(output.out.size(), last.size());
	EXPECT_EQ(output.out.substr(output.out.size() - last.size()), last);
}


INSTANTIATE_TEST_SUITE_P(Statuses, I2CStepTest, testing::ValuesIn(kStepCases), RowName());


TEST_F(I2CBusTest, ConstructionSetsOnlyTheClockSelectBit)
{
	Registers();
	Card().Poke(REG_I2C_CLOCK, 8, 0xF5);

	// Built here and not taken from I2C(), so that the constructor's write falls after the preset:
	// 0xF5 | 0x02 = 0xF7.
	SAA713xI2C engine(Registers());

	EXPECT_EQ(Card().WritesTo(REG_I2C_CLOCK), std::vector<uint32>{0xF7});
	EXPECT_EQ(AllWrites(), 1u);
}


TEST_F(I2CBusTest, SetAttrWritesBits6And7Only)
{
	SAA713xI2C& i2c = I2C();
	Card().Poke(REG_I2C_ATTR_STATUS, 8, 0x15);

	i2c.SetAttr(START);

	// The low six bits of 0x15 stay, and START, which is 3, adds 0xC0: 0xD5.
	EXPECT_EQ(Card().WritesTo(REG_I2C_ATTR_STATUS), std::vector<uint32>{0xD5});
}


TEST_F(I2CBusTest, BusyWaitEndsAtOnceOnAnErrorStatus)
{
	SAA713xI2C& i2c = I2C();
	i2c.SetVerbosity(2);
	Card().Poke(REG_I2C_ATTR_STATUS, 8, NO_ACKN);

	bool result = true;
	captured_output output = CaptureOutput([&] { result = i2c.IsBusyWait(); });

	// True means that the chip is no longer busy, not that the step went well, so callers must
	// still test the status for an error.
	EXPECT_TRUE(result);
	EXPECT_EQ(StatusReads(), 1u);
	EXPECT_TRUE(Card().Log().Snoozes().empty());
	EXPECT_EQ(output.out, "I2C Status <== NO_ACKN\n");
}


// Sleeps of 5 microseconds that last what they ask: the wait outlasts 16 reads, and gives up
// at the first read after 1 ms.
TEST_F(I2CBusTest, BusyWaitGivesUpOnAStuckBusAfterAMillisecond)
{
	SAA713xI2C& i2c = I2C();
	Card().Poke(REG_I2C_ATTR_STATUS, 8, BUSY);

	EXPECT_FALSE(i2c.IsBusyWait());
	EXPECT_EQ(Card().VirtualTime(), 1000);
	// One read before the first sleep and one after each of the 200 sleeps; 200 times 5
	// microseconds make the 1000 above.
	EXPECT_EQ(StatusReads(), 201u);
	EXPECT_EQ(Card().Log().Snoozes(), std::vector<bigtime_t>(200, 5));
}


TEST_F(I2CBusTest, ResetOfAFreshEngineTouchesNothing)
{
	SAA713xI2C& i2c = I2C();
	i2c.SetVerbosity(2);
	// The chip does hold an error here, so a reset that went by the chip and not by the engine's
	// remembered status would show up in the log.
	Card().Poke(REG_I2C_ATTR_STATUS, 8, BUS_ERR);

	bool result = false;
	captured_output output = CaptureOutput([&] { result = i2c.ResetBus(); });

	// The engine starts with SW_ERR, which is no error: the chip is not even read.
	EXPECT_TRUE(result);
	EXPECT_TRUE(Card().Log().RegisterAccesses().empty());
	EXPECT_EQ(output.out, "Resetting the I2C Bus\n");
}


class I2CResetTest : public I2CBusTest, public testing::WithParamInterface<reset_case> {};


TEST_P(I2CResetTest, WritesTheErrorBackAndChecksForIdle)
{
	const reset_case& row = GetParam();
	SAA713xI2C& i2c = I2C();
	Card().Poke(REG_I2C_ATTR_STATUS, 8, AttrStatus(CONTINUE, BUS_ERR));
	// Makes the engine remember BUS_ERR. Without this read ResetBus would find nothing to clear
	// and return true at once.
	ASSERT_EQ(i2c.GetStatus(), BUS_ERR);
	Card().SetErrorClear(row.clear, row.clearedTo);
	// Drops the priming read, so that the log holds the reset's own accesses and sleeps only.
	Card().Log().Clear();

	EXPECT_EQ(i2c.ResetBus(), row.result);
	EXPECT_EQ(Card().WritesTo(REG_I2C_ATTR_STATUS), row.writes);
	// Parentheses make this a vector of row.snoozes elements, each 5; braces would make it a list
	// of two values.
	EXPECT_EQ(Card().Log().Snoozes(), std::vector<bigtime_t>(row.snoozes, 5));
}


INSTANTIATE_TEST_SUITE_P(BusError, I2CResetTest, testing::ValuesIn(kResetCases), RowName());


TEST_F(I2CBusTest, ResetTracesEveryStepAtLevel2)
{
	SAA713xI2C& i2c = I2C();
	Card().Poke(REG_I2C_ATTR_STATUS, 8, BUS_ERR);
	i2c.GetStatus();
	Card().SetErrorClear(SIM_CLEAR_TO_STATUS, DONE_STOP);
	// Raised only after the priming read, so that the trace starts with the reset.
	i2c.SetVerbosity(2);

	captured_output output = CaptureOutput([&] { i2c.ResetBus(); });

	EXPECT_EQ(output.out, "Resetting the I2C Bus\n"
						  "I2C Status ==> BUS_ERR\n"
						  "I2C Status <== DONE_STOP\n"
						  "I2C Attrib ==> NOP\n");
}


TEST_F(I2CBusTest, ReceivedAllOnesIsAByteNotAnError)
{
	UseDescription(std::string(kBareCard) + "i2c 0x86 device\n");
	SAA713xI2C& i2c = I2C();
	// Address 0x86 with bit 0 set, which on the I2C bus asks for a read.
	ASSERT_EQ(i2c.SendByte(START, 0x87), B_OK);

	// Bytes and errors share one return value, so 0xFF must arrive as 255 and not be widened to
	// -1.
	EXPECT_EQ(i2c.RecvByte(), 0xFF);
	// Queued only now, so that it ends the second receive and not the first.
	Card().QueueI2COutcomes({NO_ACKN});
	EXPECT_EQ(i2c.RecvByte(), B_IO_ERROR);
}


TEST_F(I2CBusTest, OnlyLevel2TracesTheByteSteps)
{
	SAA713xI2C& i2c = I2C();
	// Levels on both sides of 2 show that the engine tests for equality, not for a minimum: 3 and
	// 255 are as silent as 0.
	for (unsigned char level : {0, 1, 3, 255}) {
		i2c.SetVerbosity(level);
		captured_output output = CaptureOutput([&] {
			i2c.SendByte(START, 0xC2);
			i2c.SetStatus(DONE_WRITE);
			i2c.RecvByte();
			i2c.ResetBus();
		});
		// The cast makes the level print as a number; an unsigned char would print as a character.
		EXPECT_EQ(output.out, "") << "level " << static_cast<int>(level);
	}
}
