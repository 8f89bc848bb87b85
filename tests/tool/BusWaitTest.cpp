// The byte-step wait against a bus whose steps take time: it gives up only after 16 reads and
// 1 ms, however long the sleeps last; it waits out a slave that stretches the clock; and once
// it knows how long the steps of each kind take and how far a sleep overruns, it sleeps through
// a step where a sleep fits in it and reads the status again at once where none does, and
// follows a machine whose sleeps get shorter or longer.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "card/SAA713x_I2CPacer.h"
#include "platform/KernelKit.h"
#include "registers/SAA713x_Registers.h"
#include "tests/both_builds/I2CBusFixture.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

const uint8 kTuner = 0xC2;
const bigtime_t kForever = -1;

// The bus time of the steps of each attribute, in microseconds: the start condition with the
// address byte, a byte with its acknowledge, the stop condition.
struct step_times {
	bigtime_t start;
	bigtime_t byte;
	bigtime_t stop;

	// A tuner write: its address step, four bytes and the stop.
	bigtime_t
	Message() const
	{
		return start + 4 * byte + stop;
	}
};

const step_times k100kHz = {100, 90, 10};
const step_times k400kHz = {25, 23, 3};
const step_times kAtOnce = {0, 0, 0};


// A bus whose steps take time, on a machine whose sleeps cost what the test says, in a time of
// the test's own. The card keeps every step BUSY; this observer answers the engine's sleeps and
// clock, lets each sleep last stretch times what it asks plus an overrun, lets each event on
// the card (a register access, a sleep) take an access time, and ends the step in progress,
// with the status a write step ends in, once its bus time has passed.
class TimedBus : public PlatformObserver {
public:
	TimedBus(SAA713xSimCard& card, bigtime_t stretch, const step_times& times = k100kHz)
		: fCard(card), fStretch(stretch), fTimes(times), fNow(0), fEnd(kForever), fNext(nullptr)
	{
		fCard.SetBusyReads(kSimBusStuck);
		fNext = set_platform_observer(this);
	}

	~TimedBus() override { set_platform_observer(fNext); }

	// Every step lasts duration (kForever: a stuck bus), or the time of its kind if 0.
	void
	SetStepTime(bigtime_t duration)
	{
		fStepTime = duration;
	}

	// Every sleep lasts this much longer than stretch times what it asks.
	void
	SetOverrun(bigtime_t overrun)
	{
		fOverruns = {overrun};
	}

	// The sleeps overrun by these, one after the other, starting over after the last.
	void
	SetOverruns(const std::vector<bigtime_t>& overruns)
	{
		fOverruns = overruns;
	}

	void
	SetAccessTime(bigtime_t access)
	{
		fAccess = access;
		fSeenEvents = fCard.Log().EventCount();
	}

	bigtime_t
	Now() const
	{
		return fNow;
	}

	// The next sleep lasts extra longer, as one cut by a preemption does.
	void
	DelayNextSleep(bigtime_t extra)
	{
		fDelay = extra;
	}

	bool
	Snooze(bigtime_t microseconds) override
	{
		fNext->Snooze(microseconds); // the card records it
		Pass(0);
		Pass(microseconds * fStretch + fOverruns[fSleeps++ % fOverruns.size()] + fDelay);
		fDelay = 0;
		return true;
	}

	bool
	SystemTime(bigtime_t* now) override
	{
		Pass(0);
		*now = fNow;
		return true;
	}

	bool
	FailThreadCreation() override
	{
		return false;
	}

private:
	uint8
	Register() const
	{
		return static_cast<uint8>(fCard.Peek(REG_I2C_ATTR_STATUS, 8));
	}

	// The card's events since the last call take their access time, then duration passes; a
	// step that reads BUSY and has no end yet has started before it.
	void
	Pass(bigtime_t duration)
	{
		size_t events = fCard.Log().EventCount();
		if (events < fSeenEvents) // the log was cleared
			fSeenEvents = 0;
		fNow += static_cast<bigtime_t>(events - fSeenEvents) * fAccess;
		fSeenEvents = events;
		EndStepIfOver();
		NoteStep();
		fNow += duration;
		EndStepIfOver();
	}

	void
	NoteStep()
	{
		uint8 value = Register();
		if (fEnd != kForever || (value & kI2CStatusMask) != BUSY)
			return;
		bigtime_t duration = fStepTime != 0 ? fStepTime : KindTime(value >> kI2CAttribShift);
		if (duration != kForever)
			fEnd = fNow + duration;
	}

	bigtime_t
	KindTime(int attribute) const
	{
		switch (attribute) {
		case START:
			return fTimes.start;
		case CONTINUE:
			return fTimes.byte;
		default:
			return fTimes.stop;
		}
	}

	void
	EndStepIfOver()
	{
		if (fEnd == kForever || fNow < fEnd)
			return;
		uint8 value = Register();
		bool stop = (value >> kI2CAttribShift) == STOP;
		uint8 status = stop ? DONE_STOP : DONE_WRITE;
		fCard.Poke(REG_I2C_ATTR_STATUS, 8, (value & kI2CAttribMask) | status);
		fEnd = kForever;
	}

	SAA713xSimCard& fCard;
	bigtime_t fStretch;
	step_times fTimes;
	bigtime_t fStepTime = 0;
	std::vector<bigtime_t> fOverruns = {0};
	size_t fSleeps = 0;
	bigtime_t fDelay = 0;
	bigtime_t fAccess = 0;
	size_t fSeenEvents = 0;
	bigtime_t fNow;
	bigtime_t fEnd;
	PlatformObserver* fNext;
};


class BusWaitTest : public I2CBusTest {
protected:
	void
	SetUp() override
	{
		UseDescription(std::string(kBareCard) + "i2c 0xC2 tuner\n");
	}
};


// One address step on a bus that takes stepTime over it, with sleeps stretch times as long as
// asked, on an engine that has not learned the step yet: it polls every 5 microseconds. The
// wait ends at the first read after the step's end, or after 16 reads and 1 ms; endsAt is that
// read's time and reads the wait's status reads.
struct step_wait_case : table_row {
	bigtime_t stretch;
	bigtime_t stepTime;
	status_t result;
	bigtime_t endsAt;
	size_t reads;
};

const step_wait_case kStepWaitCases[] = {
	// A slave that stretches the clock to 900 microseconds, past 16 reads of sleeps that last
	// what they ask: the step is healthy and its wait must not give up.
	{"StretchedStep", 1, 900, B_OK, 900, 181},
	{"StretchedStepLongSleeps", 10, 900, B_OK, 900, 19},
	{"StuckBus", 1, kForever, B_IO_ERROR, 1000, 201},
	// 1 ms has passed after 11 reads; the wait still makes 16.
	{"StuckBusLongSleeps", 20, kForever, B_IO_ERROR, 1500, 16},
};


} // namespace


class StepWaitTest : public BusWaitTest, public testing::WithParamInterface<step_wait_case> {};


TEST_P(StepWaitTest, GivesUpOnlyAfterSixteenReadsAndAMillisecond)
{
	const step_wait_case& row = GetParam();
	SAA713xI2C& i2c = I2C();
	TimedBus bus(Card(), row.stretch);
	bus.SetStepTime(row.stepTime);

	EXPECT_EQ(i2c.SendByte(START, kTuner), row.result);
	EXPECT_EQ(bus.Now(), row.endsAt);
	// The register's reads less the one of the attribute write, and the status read after
	// the wait when the step ended.
	EXPECT_EQ(StatusReads() - 1 - (row.result == B_OK ? 1 : 0), row.reads);
}


INSTANTIATE_TEST_SUITE_P(Steps, StepWaitTest, testing::ValuesIn(kStepWaitCases), RowName());


// Twenty tuner writes on a 100 kHz bus. Once the first messages have shown how long a start,
// a byte and a stop take, each step is one sleep to just before its end and at most one poll
// sleep after it: a message ends within a poll sleep per step of its bus time.
TEST_F(BusWaitTest, SleepsThroughEachKindOfStepOnceItsTimeIsKnown)
{
	const int kMessages = 20;
	const int kLearning = 3;
	const bigtime_t kMessageTime = k100kHz.Message();
	const size_t kSteps = 6;
	SAA713xI2C& i2c = I2C();
	TimedBus bus(Card(), 1);

	for (int message = 0; message < kMessages; message++) {
		SCOPED_TRACE(message);
		uint8 bytes[] = {0x08, 0x75, 0x8E, 0x05};
		Card().Log().Clear();
		bigtime_t start = bus.Now();

		ASSERT_EQ(i2c.Write(kTuner, bytes, sizeof(bytes)), 4);

		EXPECT_GE(bus.Now() - start, kMessageTime);
		if (message < kLearning)
			continue;
		EXPECT_LE(bus.Now() - start, kMessageTime + static_cast<bigtime_t>(kSteps) * 5);
		EXPECT_LE(Card().Log().Snoozes().size(), 2 * kSteps);
	}
	EXPECT_EQ(Card().TunerCommands().size(), static_cast<size_t>(kMessages));
}


// Sleeps that last ten times what they ask throw every learned time off; the transfers go on.
TEST_F(BusWaitTest, MovesEveryMessageWhenSleepsLastTenTimesLonger)
{
	SAA713xI2C& i2c = I2C();
	TimedBus bus(Card(), 10);

	for (int message = 0; message < 20; message++) {
		uint8 bytes[] = {0x08, 0x75, 0x8E, static_cast<uint8>(message)};
		ASSERT_EQ(i2c.Write(kTuner, bytes, sizeof(bytes)), 4) << "message " << message;
	}
	std::vector<std::vector<uint8>> commands = Card().TunerCommands();
	ASSERT_EQ(commands.size(), 20u);
	EXPECT_EQ(commands.back(), (std::vector<uint8>{0x08, 0x75, 0x8E, 19}));
}


// A preemption that holds the first sleep of the first message for 100 ms tells nothing of how
// long a start step takes: every later message still ends close after its bus time.
TEST_F(BusWaitTest, OnePreemptedSleepDoesNotSlowLaterMessages)
{
	const bigtime_t kPreemption = 100000;
	const bigtime_t kMessageTime = k100kHz.Message();
	const bigtime_t kSteps = 6;
	SAA713xI2C& i2c = I2C();
	TimedBus bus(Card(), 1);
	bus.DelayNextSleep(kPreemption);

	for (int message = 0; message < 20; message++) {
		SCOPED_TRACE(message);
		uint8 bytes[] = {0x08, 0x75, 0x8E, 0x05};
		bigtime_t start = bus.Now();

		ASSERT_EQ(i2c.Write(kTuner, bytes, sizeof(bytes)), 4);

		if (message > 0) {
			EXPECT_LE(bus.Now() - start, kMessageTime + kSteps * 5);
		}
	}
}


namespace {

// A machine and a bus: how far each sleep overruns what it asks, and the steps' bus times. Once
// the engine has learned both, each tuner write takes the sleeps of the row, one for every step
// a sleep fits in, and ends within a few register accesses per step of its bus time. Now and
// then a wait with no room for a nap sleeps a poll sleep as a probe.
struct machine_case : table_row {
	bigtime_t overrun;
	step_times times;
	size_t sleeps; // per message
};

const bigtime_t kAccessTime = 1; // microseconds, about a read on the PCI bus
// The register accesses of a tuner write whose every wait reads BUSY once, then the outcome:
// the status read before it, five steps of data, attribute, two reads and the status read
// after the wait, and the stop step's attribute and two reads; each an access time long.
const bigtime_t kMessageAccesses = (1 + 5 * 5 + 3) * kAccessTime;
const size_t kMessageSteps = 6;

const machine_case kMachineCases[] = {
	// Sleeps that last what they ask: every step is slept through, the 10 us stop as well.
	{"PreciseSleeps100kHz", 0, k100kHz, 6},
	// Sleeps that overrun by 20 us, as on a virtual machine: the address and byte steps are
	// slept through up to that overrun before their end; the stop step is read at once.
	{"SlowSleeps100kHz", 20, k100kHz, 5},
	// No 400 kHz step is long enough for such a sleep: every one is read at once.
	{"SlowSleeps400kHz", 20, k400kHz, 0},
	// Steps that have ended by the second read cost no sleep however cheap a sleep is.
	{"StepsEndAtOnce", 0, kAtOnce, 0},
};

// What some tuner writes took: their sleeps and their time.
struct writes_taken {
	size_t sleeps = 0;
	bigtime_t time = 0;
};

writes_taken
WriteTuner(SAA713xI2C& i2c, SAA713xSimCard& card, const TimedBus& bus, int messages)
{
	writes_taken taken;
	bigtime_t start = bus.Now();
	for (int message = 0; message < messages; message++) {
		uint8 bytes[] = {0x08, 0x75, 0x8E, 0x05};
		card.Log().Clear();
		EXPECT_EQ(i2c.Write(kTuner, bytes, sizeof(bytes)), 4) << "message " << message;
		taken.sleeps += card.Log().Snoozes().size();
	}
	taken.time = bus.Now() - start;
	return taken;
}

// The sleeps of messages writes that sleep through the row's steps, and their most time: each
// wait may make one more read than the fewest and a nap may wake up to a few microseconds
// after its step's end; the naps' and probes' lateness is held to 2% of the bus time, which
// leaves the messages within 3% of it.
void
ExpectWritesOf(const writes_taken& taken, int messages, size_t sleeps, const step_times& times)
{
	const bigtime_t kLate = 3;
	size_t fewest = sleeps * static_cast<size_t>(messages);
	EXPECT_GE(taken.sleeps, fewest);
	EXPECT_LE(taken.sleeps, kMessageSteps * static_cast<size_t>(messages));
	bigtime_t message = times.Message() + kMessageAccesses +
						static_cast<bigtime_t>(kMessageSteps) * (kAccessTime + kLate);
	EXPECT_LE(taken.time, messages * message + messages * times.Message() * 3 / 100);
}

class MachineTest : public BusWaitTest, public testing::WithParamInterface<machine_case> {};

} // namespace


TEST_P(MachineTest, SleepsOnlyThroughStepsASleepFitsIn)
{
	const machine_case& row = GetParam();
	const int kLearning = 3;
	const int kMessages = 40;
	SAA713xI2C& i2c = I2C();
	TimedBus bus(Card(), 1, row.times);
	bus.SetOverrun(row.overrun);
	bus.SetAccessTime(kAccessTime);

	WriteTuner(i2c, Card(), bus, kLearning);
	writes_taken taken = WriteTuner(i2c, Card(), bus, kMessages);

	ExpectWritesOf(taken, kMessages, row.sleeps, row.times);
	EXPECT_EQ(Card().TunerCommands().size(), static_cast<size_t>(kLearning + kMessages));
}


INSTANTIATE_TEST_SUITE_P(Machines, MachineTest, testing::ValuesIn(kMachineCases), RowName());


// One sleep preempted for 50 us among sleeps that overrun by 2 us: the 400 kHz steps that a
// nap fits in are still slept through in the messages that follow, while that sleep is still
// among the last 32.
TEST_F(BusWaitTest, OnePreemptedSleepLeavesTheNapsAsTheyWere)
{
	const int kMessages = 4;
	const size_t kSleeps = 5; // the address and byte steps; the stop step is read at once
	SAA713xI2C& i2c = I2C();
	TimedBus bus(Card(), 1, k400kHz);
	bus.SetOverrun(2);
	bus.SetAccessTime(kAccessTime);
	WriteTuner(i2c, Card(), bus, 3);

	bus.DelayNextSleep(50);
	WriteTuner(i2c, Card(), bus, 1);
	writes_taken taken = WriteTuner(i2c, Card(), bus, kMessages);

	ExpectWritesOf(taken, kMessages, kSleeps, k400kHz);
}


namespace {

// A machine whose sleeps change, as under a load that comes or goes: the engine taught before
// the change follows it, and after some messages sleeps and takes the time that the row's
// steps allow with the new sleeps, as an engine taught on them alone does.
struct change_case : table_row {
	bigtime_t before; // the sleeps' overrun while the engine learns
	bigtime_t after;
	step_times times;
	size_t sleeps; // per message, after the change
};

const change_case kChangeCases[] = {
	// The first sleeps overrun too far for a nap in a 400 kHz step; once they overrun by 2 us
	// the probes find it, and the address and byte steps are slept through.
	{"ShorterSleeps400kHz", 20, 2, k400kHz, 5},
	// The reverse: the naps give way to reads at once.
	{"LongerSleeps400kHz", 2, 20, k400kHz, 0},
	// At 100 kHz the naps end earlier, and the stop step is no longer slept through.
	{"LongerSleeps100kHz", 0, 20, k100kHz, 5},
	{"ShorterSleeps100kHz", 20, 0, k100kHz, 6},
};

class SleepChangeTest : public BusWaitTest, public testing::WithParamInterface<change_case> {};

} // namespace


TEST_P(SleepChangeTest, FollowsTheMachineWhenItsSleepsChange)
{
	const change_case& row = GetParam();
	const int kBefore = 20;
	const int kFollowing = 60;
	const int kMessages = 40;
	SAA713xI2C& i2c = I2C();
	TimedBus bus(Card(), 1, row.times);
	bus.SetOverrun(row.before);
	bus.SetAccessTime(kAccessTime);
	WriteTuner(i2c, Card(), bus, kBefore);

	bus.SetOverrun(row.after);
	WriteTuner(i2c, Card(), bus, kFollowing);
	writes_taken taken = WriteTuner(i2c, Card(), bus, kMessages);

	ExpectWritesOf(taken, kMessages, row.sleeps, row.times);
}


INSTANTIATE_TEST_SUITE_P(Machines, SleepChangeTest, testing::ValuesIn(kChangeCases), RowName());


// An engine that knows the step and reads it at once still gives up on a stuck bus only after
// 16 reads and 1 ms, and within a poll sleep of that.
TEST_F(BusWaitTest, KnownStepOnAStuckBusGivesUpAfterAMillisecond)
{
	const bigtime_t kOverrun = 20;
	SAA713xI2C& i2c = I2C();
	TimedBus bus(Card(), 1, k400kHz);
	bus.SetOverrun(kOverrun);
	bus.SetAccessTime(kAccessTime);
	for (int message = 0; message < 3; message++) {
		uint8 bytes[] = {0x08, 0x75, 0x8E, 0x05};
		ASSERT_EQ(i2c.Write(kTuner, bytes, sizeof(bytes)), 4);
	}

	bus.SetStepTime(kForever);
	Card().Log().Clear();
	bigtime_t start = bus.Now();
	EXPECT_EQ(i2c.SendByte(START, kTuner), B_IO_ERROR);

	EXPECT_GE(bus.Now() - start, 1000);
	EXPECT_LE(bus.Now() - start, 1000 + 5 + kOverrun + 3 * kAccessTime);
	EXPECT_GE(StatusReads(), 16u);
	EXPECT_EQ(i2c.GetStatus(), BUSY);
}


// On a card whose model clock stands still between sleeps, a known step that never ends still
// ends its reads at once after a bounded number, and the wait gives up.
TEST_F(BusWaitTest, KnownStepOnAStuckBusGivesUpWhenTheClockStandsStill)
{
	SAA713xI2C& i2c = I2C();
	uint8 bytes[] = {0x08, 0x75, 0x8E, 0x05};
	ASSERT_EQ(i2c.Write(kTuner, bytes, sizeof(bytes)), 4);
	Card().SetBusyReads(kSimBusStuck);
	Card().Log().Clear();

	bigtime_t start = Card().VirtualTime();
	EXPECT_EQ(i2c.Write(kTuner, bytes, sizeof(bytes)), B_IO_ERROR);
	EXPECT_GE(Card().VirtualTime() - start, 1000);
	EXPECT_EQ(Card().TunerCommands().size(), 1u);
}


// Sleeps that mostly overrun by 20 us and one in four by 100 us: a nap to the usual overrun
// before a step's end would come late once in four and lose far more than it saves, so the
// engine's margin grows until its naps lose little time: the messages end within 5% of their
// bus time and accesses.
TEST_F(BusWaitTest, NapsLoseLittleTimeWhereSomeSleepsComeLate)
{
	const int kMessages = 40;
	const int kLearning = 8;
	SAA713xI2C& i2c = I2C();
	TimedBus bus(Card(), 1, k100kHz);
	bus.SetOverruns({20, 20, 20, 100});
	bus.SetAccessTime(kAccessTime);
	bigtime_t start = 0;

	for (int message = 0; message < kMessages; message++) {
		uint8 bytes[] = {0x08, 0x75, 0x8E, 0x05};
		if (message == kLearning)
			start = bus.Now();
		ASSERT_EQ(i2c.Write(kTuner, bytes, sizeof(bytes)), 4);
	}

	bigtime_t least = (kMessages - kLearning) * (k100kHz.Message() + kMessageAccesses);
	EXPECT_LE(bus.Now() - start, least + least * 5 / 100);
}
