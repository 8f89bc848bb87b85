// One add-on called from several host threads, on the simulated card: every tuning command
// and every status read reaches the tuner as a whole message, and every signal query answers
// the tuner's status byte. Built and run by the ThreadSanitizer preset as well, which reports
// any access to the card library that two threads make unserialised.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "addon/TunecastAddOn.h"
#include "tests/shared_helpers/CapturedOutput.h"
#include "tests/shared_helpers/Program.h"
#include "tests/shared_helpers/SimCardFixture.h"

extern "C" TunecastAddOn* instantiate_tunecast_addon(int32_t hostData);

namespace {

const int kThreads = 4;
const int kRoundsPerThread = 100;

// The add-on build's command for 101.7 MHz and the tuner's status byte read back.
const char* const kTuning = "i2c 0xC2 write 08 EE 8E A5";
const char* const kStatusRead = "i2c 0xC3 read 46";


// The lines that are none of the expected ones, the first few of them.
std::vector<std::string>
OthersThan(const std::vector<std::string>& lines, const std::vector<std::string>& expected)
{
	const size_t kShown = 5;
	std::vector<std::string> others;
	for (const std::string& line : lines) {
		bool known = false;
		for (const std::string& one : expected)
			known = known || line == one;
		if (!known && others.size() < kShown)
			others.push_back(line);
	}
	return others;
}

} // namespace


TEST(AddOnThreads, MessagesOfSeveralThreadsNeverInterleave)
{
	SimCardSession session;
	session.UseDescription("pci 1131:7134\ni2c 0xC2 tuner 0x46\n");
	std::unique_ptr<TunecastAddOn> addOn;
	CaptureOutput([&] { addOn.reset(instantiate_tunecast_addon(0)); });
	ASSERT_EQ(addOn->InitCheck(), 0);
	session.Card().Log().Clear();

	// Only the standard output stream is taken, so that a race report reaches the terminal.
	std::vector<int> noSignal(kThreads, 0);
	CapturedStream signalLines(STDOUT_FILENO);
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; t++) {
		threads.emplace_back([&, t] {
			for (int round = 0; round < kRoundsPerThread; round++) {
				addOn->SetFrequency(101.7);
				if (!addOn->IsSignalSet())
					noSignal[t]++;
				addOn->GetFrequency();
			}
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	std::string out = signalLines.Finish();
	CaptureOutput([&] { addOn.reset(); });

	EXPECT_EQ(noSignal, std::vector<int>(kThreads, 0));
	const size_t calls = kThreads * kRoundsPerThread;
	std::vector<std::string> lines = SplitLines(out);
	EXPECT_EQ(lines.size(), calls);
	EXPECT_EQ(OthersThan(lines, {"IsSignalPresent(): read=0x46"}), std::vector<std::string>());
	std::vector<std::string> messages;
	for (const std::string& line : session.Card().Log().TraceLines()) {
		if (line.compare(0, 4, "i2c ") == 0)
			messages.push_back(line);
	}
	EXPECT_EQ(messages.size(), 2 * calls);
	EXPECT_EQ(OthersThan(messages, {kTuning, kStatusRead}), std::vector<std::string>());
}
