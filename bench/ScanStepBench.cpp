// Measures one step of tunecast-host's band scan on the simulated card, without the settling
// wait: the add-on's SetFrequency (the tuner command) and IsSignalSet (the status read), on the
// built-in default card whose bus steps stay BUSY for the time their bits take at 100 kHz. The
// frequencies go through the FM band in steps of 0.1 MHz, on and off its stations. Reports the
// wall time, the CPU time, their ratio, and the ratio of the wall time to the bus time of the
// step's two messages as the card models them.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "addon/Corvane2k.h"
#include "chip/SimBusClock.h"
#include "chip/SimCard.h"
#include "chip/SimRegisters.h"
#include "kernel/sim/SimDriver.h"

namespace {

const uint32 kClock = 100; // kHz
const size_t kMessagesPerStep = 2;

// The FM band as the scan covers it by default, in kHz.
const int32 kBandFrom = 87500;
const int32 kBandTo = 107900;
const int32 kBandStep = 100;
const double kKHzPerMHz = 1000.0;

const int64 kNanosecondsPerSecond = 1000000000;
const int64 kNanosecondsPerMicrosecond = 1000;


int64
ClockNanoseconds(clockid_t clock)
{
	timespec now;
	clock_gettime(clock, &now);
	return static_cast<int64>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}


// The card library prints a line for every signal query; the standard output goes to
// /dev/null while the steps run, so that the benchmark's report stays readable.
class QuietOutput {
public:
	QuietOutput() : fSaved(-1)
	{
		fflush(stdout);
		int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
		if (null < 0)
			return;
		fSaved = dup(STDOUT_FILENO);
		dup2(null, STDOUT_FILENO);
		close(null);
	}
	~QuietOutput()
	{
		if (fSaved < 0)
			return;
		fflush(stdout);
		dup2(fSaved, STDOUT_FILENO);
		close(fSaved);
	}

private:
	int fSaved;
};


// The bus time the card models for the messages it saw: the address step, a byte step per
// data byte, and the stop step of each message that reached it.
int64
BusTime(const std::vector<sim_i2c_message>& messages)
{
	int64 total = 0;
	for (const sim_i2c_message& message : messages) {
		int64 bytes = static_cast<int64>(message.bytes.size());
		total += SimI2CStepTime(SIM_ATTR_START, kClock) +
				 bytes * SimI2CStepTime(SIM_ATTR_CONTINUE, kClock);
		if (message.failure == kSimStatusNone)
			total += SimI2CStepTime(SIM_ATTR_STOP, kClock);
	}
	return total;
}


// One scan step at the next frequency of the band; true when a station is received.
bool
ScanStep(TunecastAddOn& addOn, int32* kHz)
{
	addOn.SetFrequency(*kHz / kKHzPerMHz);
	*kHz = *kHz + kBandStep > kBandTo ? kBandFrom : *kHz + kBandStep;
	return addOn.IsSignalSet();
}


void
ScanStepCase(benchmark::State& state)
{
	std::unique_ptr<SAA713xSimCard> card(SAA713xSimCard::CreateDefault());
	card->SetI2CClock(kClock);
	card->KeepLog();
	SAA713xSimActivation activation = SAA713xSimDriver::ActivateDefault(*card);
	std::unique_ptr<TunecastAddOn> addOn(new Corvane2k(0));
	QuietOutput quiet;

	card->Log().Clear();
	int32 kHz = 101700; // a station of the default card
	bool received = addOn->InitCheck() == 0 && ScanStep(*addOn, &kHz);
	std::vector<sim_i2c_message> messages = card->Log().I2CMessages();
	int64 busTime = BusTime(messages);
	if (!received || messages.size() != kMessagesPerStep || !card->Log().BadAccesses().empty()) {
		state.SkipWithError("the scan step did not run as it should on the simulated card");
		return;
	}

	int64 wall = 0;
	int64 cpu = 0;
	for (auto _ : state) {
		state.PauseTiming();
		card->Log().Clear();
		state.ResumeTiming();

		int64 wallStart = ClockNanoseconds(CLOCK_MONOTONIC);
		int64 cpuStart = ClockNanoseconds(CLOCK_THREAD_CPUTIME_ID);
		benchmark::DoNotOptimize(ScanStep(*addOn, &kHz));
		cpu += ClockNanoseconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
		wall += ClockNanoseconds(CLOCK_MONOTONIC) - wallStart;
	}
	addOn.reset();
	activation.End();

	double runs = static_cast<double>(state.iterations());
	state.counters["bus_us"] = static_cast<double>(busTime) / kNanosecondsPerMicrosecond;
	state.counters["wall/bus"] = static_cast<double>(wall) / runs / static_cast<double>(busTime);
	state.counters["cpu/wall"] = static_cast<double>(cpu) / static_cast<double>(wall);
}

} // namespace


BENCHMARK(ScanStepCase)->Name("ScanStep/100kHz")->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
