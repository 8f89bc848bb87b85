// The bus clock of the simulated I2C bus master: with 'i2c-clock KHZ' a byte step reads BUSY
// for the time its bits take on a bus of that clock, then its outcome; the setting's errors.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "chip/SimCard.h"
#include "tests/shared_helpers/SimCardFixture.h"
#include "tests/shared_helpers/TableRow.h"
#include "tests/sim/SimTestSupport.h"

namespace {

typedef std::chrono::steady_clock monotonic;

// A step that has not ended after this long never will: the test fails instead of hanging.
const std::chrono::seconds kGiveUp(2);
const std::chrono::microseconds kPollPause(10);


// The card of a description, made active, with its register window mapped.
class ClockedBus {
public:
	explicit ClockedBus(const std::string& description)
	{
		std::string error;
		std::unique_ptr<SAA713xSimCard> card = SAA713xSimCard::Parse(description, "card", &error);
		EXPECT_NE(card, nullptr) << error;
		if (card == nullptr)
			return;
		fSession.reset(new SimCardSession(std::move(card)));
		fDriver.reset(new RawDriver);
		fWindow = fDriver->MapWindow();
		EXPECT_NE(fWindow, nullptr);
	}

	bool
	IsReady() const
	{
		return fWindow != nullptr;
	}

	uint8
	Status()
	{
		return read_reg8(fWindow + REG_I2C_ATTR_STATUS) & kI2CStatusMask;
	}

	void
	Start(uint8 attribute, uint8 data)
	{
		write_reg8(fWindow + REG_I2C_DATA, data);
		write_reg8(fWindow + REG_I2C_ATTR_STATUS, attribute);
	}

	// Polls until the step is over; BUSY if it did not end in time.
	uint8
	AwaitOutcome()
	{
		monotonic::time_point giveUp = monotonic::now() + kGiveUp;
		uint8 status = Status();
		while (status == BUSY && monotonic::now() < giveUp) {
			std::this_thread::sleep_for(kPollPause);
			status = Status();
		}
		return status;
	}

private:
	std::unique_ptr<SimCardSession> fSession;
	std::unique_ptr<RawDriver> fDriver;
	volatile uint8* fWindow = nullptr;
};


struct clocked_step_case : table_row {
	const char* description;
	uint8 addressByte; // 0: the step is the message's address step itself
	uint8 attribute;
	uint8 data;
	uint8 outcome;
	std::chrono::nanoseconds busTime;
};

const char* const kCard100kHz = "default\ni2c-clock 100\n";
const char* const kCard400kHz = "default\ni2c-clock 400\n";
const char* const kCard1kHz = "default\ni2c-clock 1\n";

// Nine bit times a byte, one more for the start or the stop condition: 10 us a bit at
// 100 kHz, 2.5 us at 400 kHz, 1 ms at 1 kHz.
const clocked_step_case kClockedSteps[] = {
	{"AddressAt100kHz", kCard100kHz, 0, ATTR_START, 0xC2, DONE_WRITE,
	 std::chrono::microseconds(100)},
	{"AbsentAddressAt100kHz", kCard100kHz, 0, ATTR_START, 0x42, NO_DEVICE,
	 std::chrono::microseconds(100)},
	{"WrittenByteAt100kHz", kCard100kHz, 0xC2, ATTR_CONTINUE, 0x08, DONE_WRITE,
	 std::chrono::microseconds(90)},
	{"WrittenByteAt400kHz", kCard400kHz, 0xC2, ATTR_CONTINUE, 0x08, DONE_WRITE,
	 std::chrono::nanoseconds(22500)},
	{"ReadByteAt400kHz", kCard400kHz, 0xA1, ATTR_CONTINUE, 0x00, DONE_READ,
	 std::chrono::nanoseconds(22500)},
	{"StopAt1kHz", kCard1kHz, 0xC2, ATTR_STOP, 0x00, DONE_STOP, std::chrono::milliseconds(1)},
};

class ClockedStepTest : public testing::TestWithParam<clocked_step_case> {};

} // namespace


// Every status read is checked against the step's end: a read that gave BUSY must have begun
// before the end, and a read that gave the outcome must have finished after it. The reads
// follow each other without a pause, so that an end early or late by a few microseconds shows.
TEST_P(ClockedStepTest, ReadsBusyUntilItsBusTimeHasPassedThenItsOutcome)
{
	const clocked_step_case& row = GetParam();
	ClockedBus bus(row.description);
	ASSERT_TRUE(bus.IsReady());
	if (row.addressByte != 0) {
		bus.Start(ATTR_START, row.addressByte);
		ASSERT_NE(bus.AwaitOutcome(), BUSY);
	}

	monotonic::time_point before = monotonic::now();
	bus.Start(row.attribute, row.data);
	monotonic::time_point started = monotonic::now();
	monotonic::time_point giveUp = started + kGiveUp;
	uint8 status = BUSY;
	while (status == BUSY) {
		monotonic::time_point readStart = monotonic::now();
		ASSERT_LT(readStart, giveUp) << "the step never ended";
		status = bus.Status();
		monotonic::time_point readEnd = monotonic::now();
		if (status == BUSY)
			ASSERT_LT(readStart, started + row.busTime) << "BUSY after the step's bus time";
		else
			EXPECT_GE(readEnd, before + row.busTime) << "the outcome before the step's bus time";
	}
	EXPECT_EQ(status, row.outcome);
}


INSTANTIATE_TEST_SUITE_P(BusClock, ClockedStepTest, testing::ValuesIn(kClockedSteps), RowName());


TEST(BusClock, StuckBusStaysBusyWhateverItsClock)
{
	ClockedBus bus("default\ni2c-clock 400\ni2c-busy-reads stuck\n");
	ASSERT_TRUE(bus.IsReady());
	bus.Start(ATTR_START, 0xC2);
	std::this_thread::sleep_for(std::chrono::milliseconds(1));
	EXPECT_EQ(bus.Status(), BUSY);
}


namespace {

struct clock_error_case : table_row {
	const char* text;
	const char* error;
};

const clock_error_case kClockErrors[] = {
	{"MissingKHz", "i2c-clock\n", "card:1: 'i2c-clock' needs KHZ"},
	{"ExtraWord", "i2c-clock 100 kHz\n", "card:1: 'i2c-clock' needs KHZ"},
	{"Zero", "i2c-clock 0\n", "card:1: an I2C clock of 0 kHz never ends a step"},
	{"FasterThanHighSpeedMode", "i2c-clock 3401\n",
	 "card:1: '3401' is out of range (at most 0xD48)"},
	{"Word", "i2c-clock fast\n", "card:1: bad number 'fast'"},
};

class ClockErrorTest : public testing::TestWithParam<clock_error_case> {};

} // namespace


TEST_P(ClockErrorTest, NamesFileLineAndWhatIsWrong)
{
	std::string error;
	EXPECT_EQ(SAA713xSimCard::Parse(GetParam().text, "card", &error), nullptr);
	EXPECT_EQ(error, GetParam().error);
}


INSTANTIATE_TEST_SUITE_P(BusClock, ClockErrorTest, testing::ValuesIn(kClockErrors), RowName());
