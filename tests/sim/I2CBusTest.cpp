// The I2C bus master at register level: byte steps and their outcomes, BUSY reads, error
// clearing, injected outcomes, and the devices on the bus.
#include <gtest/gtest.h>

#include "chip/SimCard.h"
#include "tests/shared_helpers/SimCardFixture.h"
#include "tests/shared_helpers/TableRow.h"
#include "tests/sim/SimTestSupport.h"

namespace {

class I2CBusTest : public SimCardTest {
protected:
	void
	SetUp() override
	{
		fWindow = fDriver.MapWindow();
		// A fatal failure in SetUp() makes GoogleTest skip the test body, so the tests can use the
		// window without checking it.
		ASSERT_NE(fWindow, nullptr);
	}

	// Needs the leading :: in its body, because this member hides the free function of the same
	// name.
	uint8
	Step(uint8 attribute, uint8 data = 0)
	{
		return ::Step(fWindow, attribute, data);
	}
	// Reads the register once, without waiting, so it can return BUSY. The mask drops the
	// attribute bits, which read back beside the status.
	uint8
	Status()
	{
		return read_reg8(fWindow + REG_I2C_ATTR_STATUS) & kI2CStatusMask;
	}

	// A whole message; returns the status of the step that ended it.
	uint8
	Write(uint8 address, const std::vector<uint8>& bytes)
	{
		// The address goes out as a written byte too, so DONE_WRITE is the success status of this
		// step as well as of the data steps. On any other status the message is left as it stands,
		// without a STOP.
		uint8 status = Step(ATTR_START, address);
		for (size_t i = 0; i < bytes.size() && status == DONE_WRITE; i++)
			status = Step(ATTR_CONTINUE, bytes[i]);
		return status == DONE_WRITE ? Step(ATTR_STOP) : status;
	}

	// Sets the lowest address bit for the read direction, so 0xC2 goes out as 0xC3. Returns the
	// bytes received up to the first failing step, which is none when the address is refused; in
	// that case no STOP is sent either.
	std::vector<uint8>
	Read(uint8 address, size_t count)
	{
		std::vector<uint8> bytes;
		if (Step(ATTR_START, address | 1) != DONE_WRITE)
			return bytes;
		for (size_t i = 0; i < count && Step(ATTR_CONTINUE) == DONE_READ; i++)
			bytes.push_back(read_reg8(fWindow + REG_I2C_DATA));
		Step(ATTR_STOP);
		return bytes;
	}

	// Only the trace lines about bus messages. A message gets its line when it ends, so one still
	// in progress is not among them.
	std::vector<std::string>
	I2CLines()
	{
		std::vector<std::string> lines;
		for (const std::string& line : Card().Log().TraceLines()) {
			if (line.compare(0, 4, "i2c ") == 0)
				lines.push_back(line);
		}
		return lines;
	}

	RawDriver fDriver;
	volatile uint8* fWindow = nullptr;
};

} // namespace


TEST_F(I2CBusTest, WriteMessageReachesTheTuner)
{
	Card().Log().Clear();
	EXPECT_EQ(Status(), IDLE);
	// The data register is filled first, because the write to the attribute register starts the
	// step.
	write_reg8(fWindow + REG_I2C_DATA, 0xC2);
	write_reg8(fWindow + REG_I2C_ATTR_STATUS, ATTR_START);
	// By default one read shows BUSY and the next the outcome, so these two reads must stay in
	// this order and have no other status read before them.
	EXPECT_EQ(read_reg8(fWindow + REG_I2C_ATTR_STATUS), ATTR_START | BUSY);
	EXPECT_EQ(read_reg8(fWindow + REG_I2C_ATTR_STATUS), ATTR_START | DONE_WRITE);

	for (uint8 byte : {0x08, 0x75, 0x8E, 0x05})
		EXPECT_EQ(Step(ATTR_CONTINUE, byte), DONE_WRITE);
	EXPECT_EQ(Step(ATTR_STOP), DONE_STOP);

	EXPECT_EQ(Card().TunerCommands(0xC2),
			  (std::vector<std::vector<uint8>>{{0x08, 0x75, 0x8E, 0x05}}));
	EXPECT_EQ(I2CLines(), std::vector<std::string>{"i2c 0xC2 write 08 75 8E 05"});
	std::vector<sim_i2c_message> messages = Card().Log().I2CMessages();
	ASSERT_EQ(messages.size(), 1u);
	EXPECT_EQ(messages[0].address, 0xC2);
	EXPECT_FALSE(messages[0].read);
	EXPECT_EQ(messages[0].failure, kSimStatusNone);
}


// The default card's tuner receives stations, and before its first command it is on none:
// status 0x46 without the signal bit.
TEST_F(I2CBusTest, TunerReadsBackItsStatusByte)
{
	EXPECT_EQ(Read(0xC2, 2), (std::vector<uint8>{0x06, 0x06}));
	EXPECT_EQ(I2CLines(), std::vector<std::string>{"i2c 0xC3 read 06 06"});
	// A read message is not a command, so it must not turn up among the tuner's commands.
	EXPECT_TRUE(Card().TunerCommands(0xC2).empty());
}


TEST_F(I2CBusTest, EEPROMReadsOnFromTheWrittenAddressAndWraps)
{
	// Writing a single byte stores nothing; it sets the address from which the next read goes on.
	EXPECT_EQ(Write(0xA0, {0x00}), DONE_STOP);
	EXPECT_EQ(Read(0xA0, 4), (std::vector<uint8>{0x31, 0x11, 0x01, 0x20}));
	EXPECT_EQ(Write(0xA0, {0xFE}), DONE_STOP);
	// Starts at 0xFE: the bytes at 0xFE and 0xFF are 0xFF, then the address wraps to 0x00, whose
	// byte is the 0x31 read first above.
	std::vector<uint8> wrapped = Read(0xA0, 3);
	EXPECT_EQ(wrapped, (std::vector<uint8>{0xFF, 0xFF, 0x31}));
	EXPECT_EQ(I2CLines().back(), "i2c 0xA1 read FF FF 31");
}


TEST_F(I2CBusTest, PlainDeviceAcknowledgesAndReadsAllOnes)
{
	EXPECT_EQ(Write(0x86, {0x01, 0x02}), DONE_STOP);
	EXPECT_EQ(Read(0x86, 1), std::vector<uint8>{0xFF});
}


TEST_F(I2CBusTest, AbsentDeviceFailsTheAddressStep)
{
	EXPECT_EQ(Step(ATTR_START, 0x42), NO_DEVICE);
	EXPECT_EQ(I2CLines(), std::vector<std::string>{"i2c 0x42 write NO_DEVICE"});
	// The failed address step has already ended the message, so a following byte belongs to none
	// and is a sequence error.
	EXPECT_EQ(Step(ATTR_CONTINUE, 0x00), SEQ_ERR) << "no message is in progress";
}


TEST_F(I2CBusTest, StatusBitsWrittenBySoftwareAreIgnored)
{
	// Leaves a known status, DONE_STOP, that differs from both statuses written below.
	EXPECT_EQ(Write(0xC2, {0x01}), DONE_STOP);
	write_reg8(fWindow + REG_I2C_ATTR_STATUS, ATTR_NOP | NO_ACKN);
	EXPECT_EQ(Status(), DONE_STOP);
	// The attribute bits 0x30 are stored and read back, while the status part of the same write is
	// dropped.
	write_reg8(fWindow + REG_I2C_ATTR_STATUS, 0x30 | DONE_READ);
	EXPECT_EQ(read_reg8(fWindow + REG_I2C_ATTR_STATUS), 0x30 | DONE_STOP);
}


TEST_F(I2CBusTest, BusyReadsAreCountedPerStep)
{
	Card().SetBusyReads(3);
	write_reg8(fWindow + REG_I2C_DATA, 0xC2);
	write_reg8(fWindow + REG_I2C_ATTR_STATUS, ATTR_START);
	for (int read = 0; read < 3; read++)
		EXPECT_EQ(Status(), BUSY);
	EXPECT_EQ(Status(), DONE_WRITE);

	// With no BUSY reads the very first read has the outcome. The setting applies to the next step
	// and needs no new message.
	Card().SetBusyReads(0);
	write_reg8(fWindow + REG_I2C_ATTR_STATUS, ATTR_STOP);
	EXPECT_EQ(Status(), DONE_STOP);
}


TEST_F(I2CBusTest, StuckBusStaysBusyAndTheMessageEndsAsBusy)
{
	Card().SetBusyReads(kSimBusStuck);
	EXPECT_EQ(Step(ATTR_START, 0xC2), BUSY);
	EXPECT_EQ(Status(), BUSY);
	// This START ends the first message, which is logged as BUSY, and opens a second one. That one
	// is still open at the check below, hence a single line until the window is unmapped.
	EXPECT_EQ(Step(ATTR_START, 0xC2), BUSY);
	EXPECT_EQ(I2CLines(), std::vector<std::string>{"i2c 0xC2 write BUSY"});
	fDriver.Unmap();
	EXPECT_EQ(I2CLines().size(), 2u) << "unmapping ends the open message";
}


TEST_F(I2CBusTest, RefusedByteEndsTheMessageAfterItsBytes)
{
	Card().SetI2CFault(0xC2, NO_ACKN);
	// Queued outcomes go before the fault. They cover the address and 0x08, and then the queue is
	// empty, so the fault hits 0x75. The trace lists only the accepted byte, and the tuner gets no
	// command from the broken message.
	Card().QueueI2COutcomes({DONE_WRITE, DONE_WRITE});
	EXPECT_EQ(Write(0xC2, {0x08, 0x75}), NO_ACKN);
	EXPECT_EQ(I2CLines(), std::vector<std::string>{"i2c 0xC2 write 08 NO_ACKN"});
	EXPECT_TRUE(Card().TunerCommands(0xC2).empty());
}


namespace {

struct fault_case : table_row {
	uint8 faultAddress;
	uint8 messageAddress;
	bool matches;
};

// An even fault address matches both directions, an odd one only reads.
const fault_case kFaultCases[] = {
	{"EvenMatchesWrite", 0xC2, 0xC2, true}, {"EvenMatchesRead", 0xC2, 0xC3, true},
	{"OddMatchesRead", 0xC3, 0xC3, true},   {"OddSparesWrite", 0xC3, 0xC2, false},
	{"OtherAddress", 0xA0, 0xC2, false},
};

// Each row has a session of its own, so a fault set for one row cannot reach the next.
class I2CFaultTest : public testing::TestWithParam<fault_case> {};

} // namespace


TEST_P(I2CFaultTest, StepsOfMatchingMessagesEndInTheStatus)
{
	SimCardSession session;
	session.Card().SetI2CFault(GetParam().faultAddress, BUS_ERR);
	RawDriver driver;
	volatile uint8* window = driver.MapWindow();
	ASSERT_NE(window, nullptr);
	// The fault already shows at the address step, so one step is enough to tell whether the
	// message matched.
	EXPECT_EQ(Step(window, ATTR_START, GetParam().messageAddress),
			  GetParam().matches ? BUS_ERR : DONE_WRITE);
}


INSTANTIATE_TEST_SUITE_P(I2CBus, I2CFaultTest, testing::ValuesIn(kFaultCases), RowName());


TEST_F(I2CBusTest, QueuedOutcomesComeFirstAndInOrder)
{
	// DONE_WRITE_TO counts as an accepted byte, so 0x11 is in the trace, while 0x22, which lost
	// the arbitration, is not.
	Card().QueueI2COutcomes({DONE_WRITE, DONE_WRITE_TO, ARB_LOST});
	EXPECT_EQ(Step(ATTR_START, 0xC2), DONE_WRITE);
	EXPECT_EQ(Step(ATTR_CONTINUE, 0x11), DONE_WRITE_TO);
	EXPECT_EQ(Step(ATTR_CONTINUE, 0x22), ARB_LOST);
	EXPECT_EQ(I2CLines(), std::vector<std::string>{"i2c 0xC2 write 11 ARB_LOST"});
	// The queue is used up now, so this message takes its outcomes from the tuner again.
	EXPECT_EQ(Write(0xC2, {0x33}), DONE_STOP);
}


TEST_F(I2CBusTest, StopCanFailAfterEveryByte)
{
	// One outcome for each step: the address, the byte and the STOP. The trace line is the same as
	// when a second byte is refused, so it does not tell the two apart.
	Card().QueueI2COutcomes({DONE_WRITE, DONE_WRITE, NO_ACKN});
	EXPECT_EQ(Write(0xC2, {0x08}), NO_ACKN);
	EXPECT_EQ(I2CLines(), std::vector<std::string>{"i2c 0xC2 write 08 NO_ACKN"});
}


namespace {

struct clear_case : table_row {
	sim_error_clear mode;
	// Has an effect only with SIM_CLEAR_TO_STATUS; the other rows leave it 0.
	uint8 clearTo;
	// Compared with the whole register, not the masked status, so the attribute bits must read
	// back as zero after the NOP.
	uint8 after;
};

const clear_case kClearCases[] = {
	{"ToIdle", SIM_CLEAR_TO_IDLE, 0, IDLE},
	{"ToChosenStatus", SIM_CLEAR_TO_STATUS, DONE_READ, DONE_READ},
	{"Never", SIM_CLEAR_NEVER, 0, NO_DEVICE},
};

class ErrorClearTest : public testing::TestWithParam<clear_case> {};

} // namespace


TEST_P(ErrorClearTest, NopWriteBackOfTheError)
{
	SimCardSession session;
	session.Card().SetErrorClear(GetParam().mode, GetParam().clearTo);
	RawDriver driver;
	volatile uint8* window = driver.MapWindow();
	ASSERT_NE(window, nullptr);

	// Addressing an absent device is the simplest way to a real error. It is asserted because the
	// write-back below means nothing without one.
	ASSERT_EQ(Step(window, ATTR_START, 0x42), NO_DEVICE);
	write_reg8(window + REG_I2C_ATTR_STATUS, ATTR_NOP | NO_DEVICE);
	EXPECT_EQ(read_reg8(window + REG_I2C_ATTR_STATUS), GetParam().after);
}


INSTANTIATE_TEST_SUITE_P(I2CBus, ErrorClearTest, testing::ValuesIn(kClearCases), RowName());


TEST_F(I2CBusTest, PokedErrorClearsOnNop)
{
	Card().Poke(REG_I2C_ATTR_STATUS, 8, 0xCA);
	EXPECT_EQ(read_reg8(fWindow + REG_I2C_ATTR_STATUS), 0xCA);
	// Attribute bits of zero are a NOP. The status written, 0xB, is not the 0xA that stands in the
	// register, so the clearing does not depend on writing back the same code.
	write_reg8(fWindow + REG_I2C_ATTR_STATUS, 0x0B);
	EXPECT_EQ(read_reg8(fWindow + REG_I2C_ATTR_STATUS), IDLE);
}
