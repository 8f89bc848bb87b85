// Measures the I2C engine against the physical bus: a tuner write, a bus scan and an EEPROM
// read on the simulated card, whose steps stay BUSY for the time their bits take at 100 kHz
// and at 400 kHz. Each case runs three times: with the platform's snooze; with a plain sleep
// under the thread's default timer slack; and with an exact wait, which spins on the monotonic
// clock until the asked time has passed, as a machine whose sleeps are precise would sleep.
// Beside them the ideal, the best wait this machine allows for the same register accesses:
// the engine's accesses of one run played back, each step waited for by an oracle that knows
// its end, either by reading the status until the step is over (ideal-spin) or by sleeping
// until a margin before the end first (ideal-nap90, ideal-nap99), the margin kept at the 90th
// or 99th percentile of the naps' overruns, from sleeps measured in the same run. Reports the
// wall time, the CPU time, their ratio, and the ratio of the wall time to the bus time that
// the card models. Two cases time the sleeps alone: the engine's short poll sleep, and a sleep
// as long as a byte on a 100 kHz bus, by how far it overruns what it asks.
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "card/SAA713x_GPIO.h"
#include "card/SAA713x_I2C.h"
#include "chip/SimBusClock.h"
#include "chip/SimCard.h"
#include "chip/SimRegisters.h"
#include "driver/PCIDriver.h"
#include "kernel/sim/SimDriver.h"
#include "platform/KernelKit.h"
#include "platform/RegisterAccess.h"

namespace {

const char* const kAreaName = "SAA713x_BenchRegisters";
const int32 kDriverVerbosity = 0;
const int32 kChipIndex = 0; // the built-in default card has its chip at index 0

const unsigned char kTunerAddress = 0xC2;
const unsigned char kTunerBytes[] = {0x08, 0x75, 0x8E, 0x05}; // 94.1 MHz, as the FM tuner sends
const unsigned char kEEPROMAddress = 0xA0;
const unsigned char kEEPROMStart = 0x00;
const unsigned long kEEPROMSize = 256;
const int kBusAddresses = 128; // every even address byte, 0x00 to 0xFE
const int kAddressStep = 2;
const int kDevicesOnCard = 3; // the built-in card's demodulator, EEPROM and tuner

const uint32 kClocks[] = {100, 400}; // kHz
const bigtime_t kPollSleep = 5;      // microseconds, the sleep of the engine's busy wait
const bigtime_t kByteSleep = 80;     // microseconds, the eight bits of a byte at 100 kHz

const int64 kNanosecondsPerSecond = 1000000000;
const int64 kNanosecondsPerMicrosecond = 1000;
const int64 kMicrosecondsPerSecond = 1000000;
const size_t kWholePercent = 100;

enum sleep_mode {
	SLEEP_SNOOZE, // the platform's snooze
	SLEEP_PLAIN,  // nanosleep under the thread's own timer slack
	SLEEP_EXACT,  // a spin on the monotonic clock until the asked time has passed
};

const char* const sleep_mode_names[] = {"snooze", "plain-sleep", "exact-wait"};
const sleep_mode kSleepModes[] = {SLEEP_SNOOZE, SLEEP_PLAIN, SLEEP_EXACT};


int64
ClockNanoseconds(clockid_t clock)
{
	timespec now;
	clock_gettime(clock, &now);
	return static_cast<int64>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}


void
PlainSleep(bigtime_t microseconds)
{
	timespec left;
	left.tv_sec = static_cast<time_t>(microseconds / kMicrosecondsPerSecond);
	left.tv_nsec =
		static_cast<long>(microseconds % kMicrosecondsPerSecond) * kNanosecondsPerMicrosecond;
	while (nanosleep(&left, &left) != 0 && errno == EINTR) {
	}
}


void
ExactWait(bigtime_t microseconds)
{
	int64 end = ClockNanoseconds(CLOCK_MONOTONIC) + microseconds * kNanosecondsPerMicrosecond;
	while (ClockNanoseconds(CLOCK_MONOTONIC) < end) {
	}
}


// Answers every sleep with a plain sleep or an exact wait, after the observer it replaced (the
// simulated card's, which counts the sleeps) has seen it.
class SleepObserver : public PlatformObserver {
public:
	explicit SleepObserver(sleep_mode mode) : fMode(mode), fNext(set_platform_observer(this)) {}
	~SleepObserver() override { set_platform_observer(fNext); }

	bool
	Snooze(bigtime_t microseconds) override
	{
		if (fNext != nullptr && fNext->Snooze(microseconds))
			return true;
		if (microseconds <= 0)
			return true;
		if (fMode == SLEEP_EXACT)
			ExactWait(microseconds);
		else
			PlainSleep(microseconds);
		return true;
	}

	bool
	SystemTime(bigtime_t* now) override
	{
		return fNext != nullptr && fNext->SystemTime(now);
	}

	bool
	FailThreadCreation() override
	{
		return fNext != nullptr && fNext->FailThreadCreation();
	}

private:
	sleep_mode fMode;
	PlatformObserver* fNext;
};


// The sleep of the mode, in place for the observer's lifetime.
std::unique_ptr<SleepObserver>
ObserveSleeps(sleep_mode mode)
{
	if (mode == SLEEP_SNOOZE)
		return nullptr;
	return std::unique_ptr<SleepObserver>(new SleepObserver(mode));
}


// The built-in default card at a bus clock, made active, with the engine on its register
// window mapped the way the card maps it.
class BenchBus {
public:
	explicit BenchBus(uint32 kHz)
		: fCard(SAA713xSimCard::CreateDefault()), fDriver(kDriverVerbosity), fWindow(nullptr)
	{
		fCard->SetI2CClock(kHz);
		fCard->KeepLog();
		fActivation = SAA713xSimDriver::ActivateDefault(*fCard);
		PCIInfo info;
		if (!fDriver.OpenDriver() || !fDriver.GetPCIInfo(kChipIndex, &info))
			return;
		fWindow = static_cast<volatile unsigned char*>(
			fDriver.MapMemory(kAreaName, info.base_registers[0], info.base_register_sizes[0]));
		if (fWindow == nullptr)
			return;
		fGPIO.reset(new SAA713xGPIO(fWindow));
		fI2C.reset(new SAA713xI2C(*fGPIO));
	}

	~BenchBus()
	{
		fI2C.reset();
		fGPIO.reset();
		if (fWindow != nullptr)
			fDriver.UnmapMemory(kAreaName);
		fDriver.CloseDriver();
		fActivation.End();
	}

	bool
	IsReady() const
	{
		return fI2C != nullptr;
	}
	volatile unsigned char*
	Window() const
	{
		return fWindow;
	}
	SAA713xI2C&
	I2C()
	{
		return *fI2C;
	}
	SAA713xSimCard&
	Card()
	{
		return *fCard;
	}

private:
	std::unique_ptr<SAA713xSimCard> fCard;
	SAA713xSimActivation fActivation;
	PCIDriver fDriver;
	volatile unsigned char* fWindow;
	std::unique_ptr<SAA713xGPIO> fGPIO;
	std::unique_ptr<SAA713xI2C> fI2C;
};


// #pragma mark - The cases


bool
TunerWrite(SAA713xI2C& i2c)
{
	unsigned char bytes[sizeof(kTunerBytes)];
	for (size_t i = 0; i < sizeof(kTunerBytes); i++)
		bytes[i] = kTunerBytes[i];
	return i2c.Write(kTunerAddress, bytes, sizeof(bytes)) == static_cast<int32>(sizeof(bytes));
}


// The reads of the bus scan, without its printing: one byte from every address.
bool
BusScan(SAA713xI2C& i2c)
{
	int found = 0;
	for (int index = 0; index < kBusAddresses; index++) {
		unsigned char byte;
		if (i2c.Read(static_cast<unsigned char>(index * kAddressStep), &byte, 1) >= 0)
			found++;
	}
	return found == kDevicesOnCard;
}


// The transfers of the EEPROM dump, without its printing: the start offset, then every byte.
bool
EEPROMRead(SAA713xI2C& i2c)
{
	unsigned char start = kEEPROMStart;
	if (i2c.Write(kEEPROMAddress, &start, 1) != 1)
		return false;
	unsigned char bytes[kEEPROMSize];
	return i2c.Read(kEEPROMAddress, bytes, kEEPROMSize) == static_cast<int32>(kEEPROMSize);
}


struct bench_case {
	const char* name;
	bool (*run)(SAA713xI2C& i2c);
	size_t messages; // I2C messages one run sends
};

const bench_case kCases[] = {
	{"TunerWrite", TunerWrite, 1},
	{"BusScan", BusScan, kBusAddresses},
	{"EEPROMRead", EEPROMRead, 2},
};


// The bus time the card models for the messages it saw: the address step, a byte step per
// data byte, and the stop step of each message that reached it.
int64
ModeledBusTime(const std::vector<sim_i2c_message>& messages, uint32 kHz)
{
	int64 total = 0;
	for (const sim_i2c_message& message : messages) {
		total += SimI2CStepTime(SIM_ATTR_START, kHz);
		total += static_cast<int64>(message.bytes.size()) * SimI2CStepTime(SIM_ATTR_CONTINUE, kHz);
		if (message.failure == kSimStatusNone)
			total += SimI2CStepTime(SIM_ATTR_STOP, kHz);
	}
	return total;
}


// What the runs of one case took, added up.
struct run_totals {
	int64 wall = 0; // nanoseconds on CLOCK_MONOTONIC
	int64 cpu = 0;  // nanoseconds of the thread's CPU time
	size_t sleeps = 0;
};


// One run outside the measurement checks the case and gives the bus time of one run.
bool
CheckCase(const bench_case& test, BenchBus& bus, uint32 kHz, int64* busTime)
{
	bool passed = test.run(bus.I2C());
	std::vector<sim_i2c_message> messages = bus.Card().Log().I2CMessages();
	*busTime = ModeledBusTime(messages, kHz);
	bus.Card().Log().Clear();
	return passed && messages.size() == test.messages && bus.Card().Log().BadAccesses().empty();
}


// The card's log is read and cleared outside the measurement, so that it does not grow from
// run to run. The timed window is the run alone; the thread's CPU clock, a system call, is
// read outside it.
template <typename Run>
bool
MeasureRuns(benchmark::State& state, BenchBus& bus, run_totals* totals, Run run)
{
	for (auto _ : state) {
		totals->sleeps += bus.Card().Log().Snoozes().size();
		bus.Card().Log().Clear();

		int64 cpuStart = ClockNanoseconds(CLOCK_THREAD_CPUTIME_ID);
		int64 wallStart = ClockNanoseconds(CLOCK_MONOTONIC);
		bool passed = run();
		int64 wall = ClockNanoseconds(CLOCK_MONOTONIC) - wallStart;
		totals->cpu += ClockNanoseconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
		if (!passed)
			return false;
		totals->wall += wall;
		state.SetIterationTime(static_cast<double>(wall) / kNanosecondsPerSecond);
	}
	totals->sleeps += bus.Card().Log().Snoozes().size();
	return true;
}


void
ReportTotals(benchmark::State& state, const run_totals& totals, int64 busTime)
{
	double runs = static_cast<double>(state.iterations());
	double wall = static_cast<double>(totals.wall);
	double cpu = static_cast<double>(totals.cpu);
	state.counters["bus_us"] = static_cast<double>(busTime) / kNanosecondsPerMicrosecond;
	state.counters["wall/bus"] = wall / runs / static_cast<double>(busTime);
	state.counters["cpu/wall"] = cpu / wall;
	state.counters["sleeps"] = static_cast<double>(totals.sleeps) / runs;
}


// Measures the case's runs on the bus and reports them against its bus time.
void
MeasureCase(benchmark::State& state, BenchBus& bus, const bench_case& test, int64 busTime)
{
	run_totals totals;
	if (!MeasureRuns(state, bus, &totals, [&] { return test.run(bus.I2C()); })) {
		state.SkipWithError("a transfer failed");
		return;
	}
	ReportTotals(state, totals, busTime);
}


void
RunCase(benchmark::State& state, const bench_case& test, uint32 kHz, sleep_mode mode)
{
	BenchBus bus(kHz);
	if (!bus.IsReady()) {
		state.SkipWithError("the simulated card did not map its register window");
		return;
	}
	std::unique_ptr<SleepObserver> sleeps = ObserveSleeps(mode);

	int64 busTime;
	if (!CheckCase(test, bus, kHz, &busTime)) {
		state.SkipWithError("the case did not run as it should on the simulated card");
		return;
	}
	MeasureCase(state, bus, test, busTime);
}


// #pragma mark - A change of load


// A thread that spins on the processor the calling thread runs on, which it pins there, while
// it lives: the engine's thread then shares its processor, as on a loaded machine.
class ProcessorLoad {
public:
	ProcessorLoad() : fStop(false), fPinned(false)
	{
		CPU_ZERO(&fMask);
		int cpu = sched_getcpu();
		if (cpu < 0 || sched_getaffinity(0, sizeof(fMask), &fMask) != 0)
			return;
		cpu_set_t one;
		CPU_ZERO(&one);
		CPU_SET(cpu, &one);
		fPinned = sched_setaffinity(0, sizeof(one), &one) == 0;
		if (!fPinned)
			return;
		fSpinner = std::thread([this, one] {
			sched_setaffinity(0, sizeof(one), &one);
			while (!fStop.load(std::memory_order_relaxed)) {
			}
		});
	}

	~ProcessorLoad()
	{
		fStop.store(true);
		if (fSpinner.joinable())
			fSpinner.join();
		if (fPinned)
			sched_setaffinity(0, sizeof(fMask), &fMask);
	}

	bool
	IsLoading() const
	{
		return fPinned;
	}

private:
	std::atomic<bool> fStop;
	bool fPinned;
	cpu_set_t fMask;
	std::thread fSpinner;
};


enum load_change {
	LOAD_THROUGHOUT, // taught and measured under the load
	LOAD_GOES,       // taught under the load, measured without
	LOAD_COMES,      // taught without, measured under the load
};

const char* const load_change_names[] = {"loaded", "after-load", "into-load"};
const load_change kLoadChanges[] = {LOAD_THROUGHOUT, LOAD_GOES, LOAD_COMES};
const int64 kTeachTime = 500 * 1000 * kNanosecondsPerMicrosecond; // half a second of runs


// Runs the case for kTeachTime under the load or without, then measures it under the load or
// without, as the change says.
void
RunLoadChange(benchmark::State& state, const bench_case& test, uint32 kHz, load_change change)
{
	BenchBus bus(kHz);
	int64 busTime;
	if (!bus.IsReady() || !CheckCase(test, bus, kHz, &busTime)) {
		state.SkipWithError("the case did not run as it should on the simulated card");
		return;
	}
	std::unique_ptr<ProcessorLoad> load;
	if (change != LOAD_COMES)
		load.reset(new ProcessorLoad);
	int64 teachEnd = ClockNanoseconds(CLOCK_MONOTONIC) + kTeachTime;
	while (ClockNanoseconds(CLOCK_MONOTONIC) < teachEnd) {
		if (!test.run(bus.I2C())) {
			state.SkipWithError("a transfer failed");
			return;
		}
		bus.Card().Log().Clear();
	}
	if (change == LOAD_GOES)
		load.reset();
	if (change == LOAD_COMES)
		load.reset(new ProcessorLoad);
	if (load != nullptr && !load->IsLoading()) {
		state.SkipWithError("the load's thread could not share the engine's processor");
		return;
	}

	MeasureCase(state, bus, test, busTime);
}


// #pragma mark - The ideal wait


// One register access of a recorded run; attribute is the step a write starts, or 0.
struct replay_access {
	uint32 offset;
	int width;
	uint32 value;
	bool write;
	int attribute;
};


// The accesses of the engine's run, less the status reads that found the step still BUSY: the
// oracle's own reads take their place.
std::vector<replay_access>
ReplayScript(const std::vector<sim_register_access>& accesses)
{
	std::vector<replay_access> script;
	for (const sim_register_access& access : accesses) {
		bool status = access.offset == kSimI2CAttrStatus;
		if (status && !access.write && (access.value & kSimI2CStatusMask) == SIM_BUSY)
			continue;
		int attribute = status && access.write ? static_cast<int>(access.value >> kSimI2CAttrShift)
											   : SIM_ATTR_NOP;
		script.push_back({access.offset, access.width, access.value, access.write, attribute});
	}
	return script;
}


// A nap's margin before a step's end, kept at a percentile of how far the naps overran: it
// starts at that percentile of sleeps measured once in the run and follows the naps as they
// go, up by a step for each nap that woke after the step's end, down by the step's share for
// each one that did not.
class nap_margin {
public:
	nap_margin(int64 start, size_t percent)
		: fMargin(start), fUp(kMarginStep * static_cast<int64>(percent)),
		  fDown(kMarginStep * static_cast<int64>(kWholePercent - percent))
	{}

	int64
	Margin() const
	{
		return fMargin;
	}

	void
	Woke(bool late)
	{
		fMargin = std::max<int64>(0, late ? fMargin + fUp : fMargin - fDown);
	}

private:
	static const int64 kMarginStep = 10; // nanoseconds a percent

	int64 fMargin;
	int64 fUp;
	int64 fDown;
};


// Waits for the step started at start: with a margin, first sleeps until that margin before the
// step's end where that leaves a poll sleep or more; then reads the status until it is over.
void
OracleWait(volatile unsigned char* window, int attribute, uint32 kHz, int64 start,
		   nap_margin* margin)
{
	int64 end = start + SimI2CStepTime(attribute, kHz);
	if (margin != nullptr) {
		int64 nap = end - margin->Margin() - ClockNanoseconds(CLOCK_MONOTONIC);
		if (nap >= kPollSleep * kNanosecondsPerMicrosecond) {
			snooze(nap / kNanosecondsPerMicrosecond);
			margin->Woke(ClockNanoseconds(CLOCK_MONOTONIC) > end);
		}
	}
	volatile uint8* status = reinterpret_cast<volatile uint8*>(window + kSimI2CAttrStatus);
	while ((read_reg8(status) & kSimI2CStatusMask) == SIM_BUSY) {
	}
}


void
Replay(volatile unsigned char* window, const std::vector<replay_access>& script, uint32 kHz,
	   nap_margin* margin)
{
	for (const replay_access& access : script) {
		volatile unsigned char* address = window + access.offset;
		if (!access.write) {
			if (access.width == 8)
				read_reg8(reinterpret_cast<volatile uint8*>(address));
			else
				read_reg32(reinterpret_cast<volatile uint32*>(address));
			continue;
		}
		int64 start = ClockNanoseconds(CLOCK_MONOTONIC);
		if (access.width == 8)
			write_reg8(reinterpret_cast<volatile uint8*>(address),
					   static_cast<uint8>(access.value));
		else
			write_reg32(reinterpret_cast<volatile uint32*>(address), access.value);
		if (access.attribute != SIM_ATTR_NOP)
			OracleWait(window, access.attribute, kHz, start, margin);
	}
}


const size_t kMarginSleeps = 200;

// A percentile of how far a byte-long sleep overran, over sleeps measured once in this run.
int64
OverrunPercentile(size_t percent)
{
	static std::vector<int64> overruns;
	if (overruns.empty()) {
		for (size_t i = 0; i < kMarginSleeps; i++) {
			int64 start = ClockNanoseconds(CLOCK_MONOTONIC);
			snooze(kByteSleep);
			overruns.push_back(ClockNanoseconds(CLOCK_MONOTONIC) - start -
							   kByteSleep * kNanosecondsPerMicrosecond);
		}
		std::sort(overruns.begin(), overruns.end());
	}
	return std::max<int64>(0, overruns[(kMarginSleeps - 1) * percent / kWholePercent]);
}


// The same messages, to the same addresses, with the same outcomes and lengths, and the same
// bytes where they were written: a read goes on where the device's last one stopped.
bool
SameMessages(const std::vector<sim_i2c_message>& a, const std::vector<sim_i2c_message>& b)
{
	if (a.size() != b.size())
		return false;
	for (size_t i = 0; i < a.size(); i++) {
		if (a[i].address != b[i].address || a[i].failure != b[i].failure ||
			a[i].bytes.size() != b[i].bytes.size() || (!a[i].read && a[i].bytes != b[i].bytes))
			return false;
	}
	return true;
}


// The engine's run of the case, played back with the oracle's waits: checked to move the same
// messages as the engine, then measured like the engine's runs.
// The ideal waits: a spin, and naps to the 90th and the 99th percentile of the overrun.
struct ideal_wait {
	const char* name;
	size_t percent; // 0: no nap
};

const ideal_wait kIdealWaits[] = {
	{"ideal-spin", 0},
	{"ideal-nap90", 90},
	{"ideal-nap99", 99},
};


void
RunIdeal(benchmark::State& state, const bench_case& test, uint32 kHz, const ideal_wait& wait)
{
	bool nap = wait.percent != 0;
	std::unique_ptr<nap_margin> margin;
	if (nap)
		margin.reset(new nap_margin(OverrunPercentile(wait.percent), wait.percent));
	BenchBus bus(kHz);
	if (!bus.IsReady()) {
		state.SkipWithError("the simulated card did not map its register window");
		return;
	}
	int64 busTime;
	if (!CheckCase(test, bus, kHz, &busTime)) {
		state.SkipWithError("the case did not run as it should on the simulated card");
		return;
	}
	test.run(bus.I2C());
	std::vector<sim_i2c_message> engine = bus.Card().Log().I2CMessages();
	std::vector<replay_access> script = ReplayScript(bus.Card().Log().RegisterAccesses());
	bus.Card().Log().Clear();
	Replay(bus.Window(), script, kHz, margin.get());
	bool same = SameMessages(bus.Card().Log().I2CMessages(), engine);
	bus.Card().Log().Clear();
	if (!same) {
		state.SkipWithError("the played-back accesses did not move the engine's messages");
		return;
	}

	run_totals totals;
	MeasureRuns(state, bus, &totals, [&] {
		Replay(bus.Window(), script, kHz, margin.get());
		return true;
	});
	ReportTotals(state, totals, busTime);
	if (nap)
		state.counters["margin_us"] =
			static_cast<double>(margin->Margin()) / kNanosecondsPerMicrosecond;
}


long
VoluntarySwitches()
{
	rusage usage;
	getrusage(RUSAGE_THREAD, &usage);
	return usage.ru_nvcsw;
}


// One snooze of one run, timed alone; returns its wall time in nanoseconds.
int64
TimedSnooze(benchmark::State& state, bigtime_t microseconds)
{
	int64 wallStart = ClockNanoseconds(CLOCK_MONOTONIC);
	snooze(microseconds);
	int64 wall = ClockNanoseconds(CLOCK_MONOTONIC) - wallStart;
	state.SetIterationTime(static_cast<double>(wall) / kNanosecondsPerSecond);
	return wall;
}


// The engine's poll sleep alone, for what one sleep costs on this machine; "blocked" is the
// share of the sleeps in which the thread gave up the processor. The timed window is the sleep;
// the CPU time and its share are taken over the whole loop, outside it.
void
SleepCase(benchmark::State& state, sleep_mode mode)
{
	std::unique_ptr<SleepObserver> sleeps = ObserveSleeps(mode);

	long switches = VoluntarySwitches();
	int64 cpuStart = ClockNanoseconds(CLOCK_THREAD_CPUTIME_ID);
	int64 loopStart = ClockNanoseconds(CLOCK_MONOTONIC);
	for (auto _ : state)
		TimedSnooze(state, kPollSleep);
	int64 loopWall = ClockNanoseconds(CLOCK_MONOTONIC) - loopStart;
	int64 cpu = ClockNanoseconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
	switches = VoluntarySwitches() - switches;
	state.counters["cpu/wall"] = static_cast<double>(cpu) / static_cast<double>(loopWall);
	state.counters["blocked"] =
		static_cast<double>(switches) / static_cast<double>(state.iterations());
}


struct overrun_counter {
	const char* name;
	size_t percent; // the share of the sleeps that overran by at most the counter's figure
};

const overrun_counter kOverrunCounters[] = {
	{"overrun_p10", 10},
	{"overrun_p50", 50},
	{"overrun_p90", 90},
	{"overrun_p99", 99},
};


// A sleep as long as a byte at 100 kHz, the kind the engine sleeps through a step with; the
// counters are the percentiles of how far one overran the asked time, in microseconds.
void
OverrunCase(benchmark::State& state, sleep_mode mode)
{
	std::unique_ptr<SleepObserver> sleeps = ObserveSleeps(mode);

	std::vector<int64> overruns;
	for (auto _ : state)
		overruns.push_back(TimedSnooze(state, kByteSleep) -
						   kByteSleep * kNanosecondsPerMicrosecond);
	if (overruns.empty())
		return;
	std::sort(overruns.begin(), overruns.end());
	for (const overrun_counter& counter : kOverrunCounters) {
		size_t index = (overruns.size() - 1) * counter.percent / kWholePercent;
		state.counters[counter.name] =
			static_cast<double>(overruns[index]) / kNanosecondsPerMicrosecond;
	}
}


long
TimerSlack()
{
	return static_cast<long>(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
}

} // namespace


int
main(int argc, char** argv)
{
	for (sleep_mode mode : kSleepModes) {
		std::string name = std::string("Sleep5us/") + sleep_mode_names[mode];
		benchmark::RegisterBenchmark(name.c_str(), SleepCase, mode)
			->UseManualTime()
			->Unit(benchmark::kMicrosecond);
	}
	for (sleep_mode mode : kSleepModes) {
		std::string name = std::string("Sleep80us/") + sleep_mode_names[mode];
		benchmark::RegisterBenchmark(name.c_str(), OverrunCase, mode)
			->UseManualTime()
			->Unit(benchmark::kMicrosecond);
	}
	for (const bench_case& test : kCases) {
		for (uint32 kHz : kClocks) {
			for (sleep_mode mode : kSleepModes) {
				std::string name = std::string(test.name) + "/" + std::to_string(kHz) + "kHz/" +
								   sleep_mode_names[mode];
				benchmark::RegisterBenchmark(name.c_str(), RunCase, test, kHz, mode)
					->UseManualTime()
					->Unit(benchmark::kMicrosecond);
			}
			for (const ideal_wait& wait : kIdealWaits) {
				std::string name =
					std::string(test.name) + "/" + std::to_string(kHz) + "kHz/" + wait.name;
				benchmark::RegisterBenchmark(name.c_str(), RunIdeal, test, kHz, wait)
					->UseManualTime()
					->Unit(benchmark::kMicrosecond);
			}
		}
	}

	for (const bench_case& test : kCases) {
		for (uint32 kHz : kClocks) {
			for (load_change change : kLoadChanges) {
				std::string name = std::string("Load/") + test.name + "/" + std::to_string(kHz) +
								   "kHz/" + load_change_names[change];
				benchmark::RegisterBenchmark(name.c_str(), RunLoadChange, test, kHz, change)
					->UseManualTime()
					->Unit(benchmark::kMicrosecond);
			}
		}
	}

	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	benchmark::AddCustomContext("timer_slack_ns", std::to_string(TimerSlack()));
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
