// Message transfers: the address byte, the byte steps and their results, the recovery of a
// bus left in an error, and the level-1 and level-2 output of a message.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "registers/SAA713x_Registers.h"
#include "tests/both_builds/I2CBusFixture.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

// Bytes with hex letters, so that the case of every printed byte counts.
const char* const kEEPROMCard = "pci 1131:7134\n"
								"i2c 0xA0 eeprom 0x3A 0x1F 0x34 0x71\n"
								"i2c 0xC2 tuner\n";

// The attribute field of each write to the attribute/status byte.
std::vector<uint32>
AttributeWrites(const std::vector<uint32>& writes)
{
	std::vector<uint32> attributes;
	for (uint32 value : writes)
		attributes.push_back((value & kI2CAttribMask) >> kI2CAttribShift);
	return attributes;
}


// What a transfer call returned and printed, and the bytes it put on the bus.
struct transfer_case : table_row {
	bool read;
	uint8 address;
	std::vector<uint8> bytes; // written, or the length of a read
	int32 result;
	uint8 firstData; // the first byte written to REG_I2C_DATA: the address byte
	std::string summary;
};

const transfer_case kTransferCases[] = {
	{"ReadSetsBit0", true, 0xA0, {0, 0}, 2, 0xA1, "I2C Read: @ 0xA1: 3A 1F \n"},
	{"WriteKeepsBit0Clear", false, 0xA0, {0x02}, 1, 0xA0, "I2C Write: @ 0xA0:  02\n"},
	{"WriteSendsAnOddAddressUnchanged", false, 0xA1, {0x02}, 1, 0xA1, "I2C Write: @ 0xA1:  02\n"},
	{"WriteOfFourBytes",
	 false,
	 0xC2,
	 {0x08, 0x75, 0x8E, 0x05},
	 4,
	 0xC2,
	 "I2C Write: @ 0xC2:  08 75 8e 05\n"},
	{"ZeroLengthWrite", false, 0xC2, {}, 0, 0xC2, "I2C Write: @ 0xC2: \n"},
	{"ZeroLengthRead", true, 0xA0, {}, 0, 0xA1, "I2C Read: @ 0xA1: \n"},
	{"ReadOfAnAbsentDevice", true, 0x42, {0}, -1, 0x43, "I2C Read: @ 0x43: ERROR: NO_DEVICE\n"},
	{"WriteToAnAbsentDevice",
	 false,
	 0x42,
	 {0x01},
	 B_IO_ERROR,
	 0x42,
	 "I2C Write: @ 0x42: ERROR: NO_DEVICE\n"},
};


// A message whose byte steps end in the given statuses: what it returns, prints at level 1
// and leaves in the buffer.
struct data_step_case : table_row {
	bool read;
	std::vector<uint8> bytes; // written, or the length of a read
	std::vector<uint8> outcomes;
	int32 result;
	std::vector<uint8> buffer; // the buffer afterwards
	std::string summary;
};

const data_step_case kDataStepCases[] = {
	// A written byte is shown before its step, so the failing one is on the line.
	{"WriteShowsTheFailingByte",
	 false,
	 {0x08, 0x75, 0x8E},
	 {DONE_WRITE, DONE_WRITE, NO_ACKN},
	 B_IO_ERROR,
	 {0x08, 0x75, 0x8E},
	 "I2C Write: @ 0xC2:  08 75ERROR: NO_ACKN\n"},
	{"WriteWaitGivesUpOnAByte",
	 false,
	 {0x08, 0x75},
	 {DONE_WRITE, BUSY},
	 B_IO_ERROR,
	 {0x08, 0x75},
	 "I2C Write: @ 0xC2:  08ERROR: BUSY\n"},
	// A received byte is shown after its step; the bytes before the failure stay.
	{"ReadShowsTheBytesBeforeTheFailure",
	 true,
	 {0, 0, 0},
	 {DONE_WRITE, DONE_READ, BUS_ERR},
	 -1,
	 {0x3A, 0, 0},
	 "I2C Read: @ 0xA1: 3A ERROR: BUS_ERR\n"},
};


} // namespace

class TransferCaseTest : public I2CBusTest, public testing::WithParamInterface<transfer_case> {};


TEST_P(TransferCaseTest, SendsTheAddressByteAndPrintsOneSummaryLine)
{
	const transfer_case& row = GetParam();
	UseDescription(kEEPROMCard);
	SAA713xI2C& i2c = I2C();
	i2c.SetVerbosity(1);
	std::vector<uint8> buffer = row.bytes;

	int32 result = 0;
	captured_output output = CaptureOutput([&] {
		result = row.read ? i2c.Read(row.address, buffer.data(), buffer.size())
						  : i2c.Write(row.address, buffer.data(), buffer.size());
	});

	EXPECT_EQ(result, row.result);
	ASSERT_FALSE(Card().WritesTo(REG_I2C_DATA).empty());
	EXPECT_EQ(Card().WritesTo(REG_I2C_DATA)[0], row.firstData);
	EXPECT_EQ(output.out, row.summary);
	EXPECT_EQ(output.err, "");
}


INSTANTIATE_TEST_SUITE_P(Messages, TransferCaseTest, testing::ValuesIn(kTransferCases), RowName());


class DataStepTest : public I2CBusTest, public testing::WithParamInterface<data_step_case> {};


TEST_P(DataStepTest, FailedByteEndsTheMessageAndItsLine)
{
	const data_step_case& row = GetParam();
	UseDescription(kEEPROMCard);
	SAA713xI2C& i2c = I2C();
	i2c.SetVerbosity(1);
	Card().QueueI2COutcomes(row.outcomes);
	std::vector<uint8> buffer = row.bytes;

	int32 result = 0;
	captured_output output = CaptureOutput([&] {
		result = row.read ? i2c.Read(0xA0, buffer.data(), buffer.size())
						  : i2c.Write(0xC2, buffer.data(), buffer.size());
	});

	EXPECT_EQ(result, row.result);
	EXPECT_EQ(buffer, row.buffer);
	EXPECT_EQ(output.out, row.summary);
	// The failed message gets no stop step.
	std::vector<uint32> attributes = AttributeWrites(Card().WritesTo(REG_I2C_ATTR_STATUS));
	ASSERT_FALSE(attributes.empty());
	EXPECT_EQ(attributes.back(), static_cast<uint32>(CONTINUE));
}


INSTANTIATE_TEST_SUITE_P(Messages, DataStepTest, testing::ValuesIn(kDataStepCases), RowName());


TEST_F(I2CBusTest, ReadStoresTheBytesReceived)
{
	UseDescription(kEEPROMCard);
	uint8 offset = 1;
	ASSERT_EQ(I2C().Write(0xA0, &offset, 1), 1);

	uint8 buffer[3] = {};
	EXPECT_EQ(I2C().Read(0xA0, buffer, sizeof(buffer)), 3);
	EXPECT_EQ(std::vector<uint8>(buffer, buffer + 3), (std::vector<uint8>{0x1F, 0x34, 0x71}));
}


TEST_F(I2CBusTest, ZeroLengthMessageIsAStartAndAStop)
{
	EXPECT_EQ(I2C().Write(0xC2, nullptr, 0), 0);

	EXPECT_EQ(AttributeWrites(Card().WritesTo(REG_I2C_ATTR_STATUS)),
			  (std::vector<uint32>{START, STOP}));
	ASSERT_EQ(Card().Log().I2CMessages().size(), 1u);
	EXPECT_TRUE(Card().Log().I2CMessages()[0].bytes.empty());
	EXPECT_EQ(Card().Log().I2CMessages()[0].failure, kSimStatusNone);
}


TEST_F(I2CBusTest, FailedResetEndsTheMessageBeforeItsStart)
{
	SAA713xI2C& i2c = I2C();
	Card().Poke(REG_I2C_ATTR_STATUS, 8, BUS_ERR);
	Card().SetErrorClear(SIM_CLEAR_NEVER);
	i2c.SetVerbosity(1);
	uint8 bytes[2] = {0x01, 0x02};

	int32 written = 1;
	int32 read = 0;
	captured_output output = CaptureOutput([&] {
		written = i2c.Write(0xC2, bytes, 2);
		read = i2c.Read(0xC2, bytes, 2);
	});

	// Write reports the failed reset as 0, Read folds it into -1; neither prints a line.
	EXPECT_EQ(written, 0);
	EXPECT_EQ(read, -1);
	EXPECT_EQ(output.out, "");
	EXPECT_TRUE(Card().WritesTo(REG_I2C_DATA).empty());
}


TEST_F(I2CBusTest, NextTransferResetsABusLeftInAnError)
{
	SAA713xI2C& i2c = I2C();
	uint8 byte = 0x05;
	ASSERT_EQ(i2c.Write(0x42, &byte, 1), B_IO_ERROR);
	Card().Log().Clear();

	EXPECT_EQ(i2c.Write(0xC2, &byte, 1), 1);

	// The NO_DEVICE left by the failed message is written back (attribute NOP) to clear it.
	std::vector<uint32> writes = Card().WritesTo(REG_I2C_ATTR_STATUS);
	ASSERT_FALSE(writes.empty());
	EXPECT_EQ(writes[0], static_cast<uint32>(NO_DEVICE));
	EXPECT_EQ(MessageAddresses(), std::vector<uint8>{0xC2});
	EXPECT_EQ(Card().TunerCommands().size(), 1u);
}


TEST_F(I2CBusTest, BusyLeftByAWaitThatGaveUpNeedsNoReset)
{
	SAA713xI2C& i2c = I2C();
	Card().QueueI2COutcomes({BUSY});
	uint8 byte = 0x05;
	ASSERT_EQ(i2c.Write(0xC2, &byte, 1), B_IO_ERROR);
	Card().Log().Clear();

	EXPECT_EQ(i2c.Write(0xC2, &byte, 1), 1);

	// No status is written back: the first write is the next message's address step.
	std::vector<uint32> attributes = AttributeWrites(Card().WritesTo(REG_I2C_ATTR_STATUS));
	EXPECT_EQ(attributes, (std::vector<uint32>{START, CONTINUE, STOP}));
	EXPECT_EQ(Card().TunerCommands(), (std::vector<std::vector<uint8>>{{0x05}}));
}


TEST_F(I2CBusTest, TimeoutStatusOfADataByteDoesNotStopTheMessage)
{
	SAA713xI2C& i2c = I2C();
	Card().QueueI2COutcomes({DONE_WRITE, DONE_WRITE_TO, DONE_WRITE});
	uint8 bytes[2] = {0x08, 0x75};

	EXPECT_EQ(i2c.Write(0xC2, bytes, 2), 2);
	EXPECT_EQ(Card().TunerCommands(), (std::vector<std::vector<uint8>>{{0x08, 0x75}}));
}


TEST_F(I2CBusTest, NoAcknowledgeAfterTheStopFailsTheMessage)
{
	SAA713xI2C& i2c = I2C();
	i2c.SetVerbosity(1);
	Card().QueueI2COutcomes({DONE_WRITE, DONE_WRITE, NO_ACKN});
	uint8 byte = 0x05;

	int32 result = 0;
	captured_output output = CaptureOutput([&] { result = i2c.Write(0xC2, &byte, 1); });

	EXPECT_EQ(result, B_IO_ERROR);
	EXPECT_EQ(output.out, "I2C Write: @ 0xC2:  05ERROR: NO_ACKN\n");
}


TEST_F(I2CBusTest, StuckBusFailsTheAddressStepAsBusy)
{
	SAA713xI2C& i2c = I2C();
	i2c.SetVerbosity(1);
	Card().SetBusyReads(kSimBusStuck);
	uint8 byte = 0;

	int32 result = 0;
	captured_output output = CaptureOutput([&] { result = i2c.Read(0xA0, &byte, 1); });

	EXPECT_EQ(result, -1);
	EXPECT_EQ(output.out, "I2C Read: @ 0xA1: ERROR: BUSY\n");
	EXPECT_EQ(Card().VirtualTime(), 1000);
}


// A one-byte message at trace level 2: a line for every register step, and none for the
// failure that ends it.
struct trace_case : table_row {
	bool read;
	uint8 address;
	uint8 byte; // the byte written
	const char* trace;
};

const trace_case kTraceCases[] = {
	{"OneByteWrite", false, 0xC2, 0x05,
	 "I2C Status <== IDLE\n"
	 ">> start xfer\n"
	 "send address\n"
	 "I2C Data   ==> 0xC2\n"
	 "I2C Attrib ==> START\n"
	 "I2C Status <== BUSY\n"
	 "I2C Status <== DONE_WRITE\n"
	 "I2C Status <== DONE_WRITE\n"
	 "write bytes\n"
	 "I2C Data   ==> 0x5\n"
	 "I2C Attrib ==> CONTINUE\n"
	 "I2C Status <== BUSY\n"
	 "I2C Status <== DONE_WRITE\n"
	 "I2C Status <== DONE_WRITE\n"
	 "<< xfer done\n"
	 "I2C Attrib ==> STOP\n"
	 "I2C Status <== BUSY\n"
	 "I2C Status <== DONE_STOP\n"},
	{"OneByteRead", true, 0xA0, 0,
	 "I2C Status <== IDLE\n"
	 ">> start xfer\n"
	 "send address\n"
	 "I2C Data   ==> 0xA1\n"
	 "I2C Attrib ==> START\n"
	 "I2C Status <== BUSY\n"
	 "I2C Status <== DONE_WRITE\n"
	 "I2C Status <== DONE_WRITE\n"
	 "read bytes\n"
	 "I2C Attrib ==> CONTINUE\n"
	 "I2C Status <== BUSY\n"
	 "I2C Status <== DONE_READ\n"
	 "I2C Status <== DONE_READ\n"
	 "I2C Data   <== 0x3A\n"
	 "<< xfer done\n"
	 "I2C Attrib ==> STOP\n"
	 "I2C Status <== BUSY\n"
	 "I2C Status <== DONE_STOP\n"},
	{"WriteToAnAbsentDevice", false, 0x42, 0x05,
	 "I2C Status <== IDLE\n"
	 ">> start xfer\n"
	 "send address\n"
	 "I2C Data   ==> 0x42\n"
	 "I2C Attrib ==> START\n"
	 "I2C Status <== BUSY\n"
	 "I2C Status <== NO_DEVICE\n"
	 "I2C Status <== NO_DEVICE\n"},
};

class TraceTest : public I2CBusTest, public testing::WithParamInterface<trace_case> {};


TEST_P(TraceTest, Level2PrintsEveryStep)
{
	const trace_case& row = GetParam();
	UseDescription(kEEPROMCard);
	SAA713xI2C& i2c = I2C();
	i2c.SetVerbosity(2);
	uint8 byte = row.byte;

	captured_output output = CaptureOutput([&] {
		if (row.read)
			i2c.Read(row.address, &byte, 1);
		else
			i2c.Write(row.address, &byte, 1);
	});

	EXPECT_EQ(output.out, row.trace);
}


INSTANTIATE_TEST_SUITE_P(Messages, TraceTest, testing::ValuesIn(kTraceCases), RowName());
