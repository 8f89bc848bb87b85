// What the simulated card keeps: its log only while asked, so that a program polling the card
// for hours keeps nothing, and the trace, which gets every line either way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <vector>

#include "chip/SimCard.h"
#include "chip/SimTrace.h"
#include "platform/KernelKit.h"
#include "tests/shared_helpers/CapturedOutput.h"
#include "tests/shared_helpers/SimCardFixture.h"
#include "tests/sim/SimTestSupport.h"
#include "tests/sim/SimWindowFixture.h"

namespace {

// A whole number of rounds of the default card's looping script of 160 words.
const int kPolls = 20000;
// The script's first rounds: 20 latches without a key, then "Volume +" (pin 18 and its code).
const int kLatchesToFirstKey = 21;
const std::vector<uint32> kFirstKeyLatches = [] {
	std::vector<uint32> pins(kLatchesToFirstKey, 0);
	pins.back() = 0x0A040000;
	return pins;
}();
// A poll of the remote control: the rescan byte read and written twice, the status read.
const size_t kEventsPerPoll = 5;
// A tuning message: six steps of a data write, an attribute write, a BUSY read and the read
// that ends the wait.
const size_t kEventsPerTune = 6 * 4;
const uint8 kTuneCommand[] = {0x08, 0x75, 0x8E, 0x05};

// A new empty file in the temporary folder.
std::string
NewFile(const char* name)
{
	std::string path = std::string("/tmp/") + name + "-XXXXXX";
	int fd = mkstemp(&path[0]);
	EXPECT_GE(fd, 0);
	close(fd);
	return path;
}


std::string
FileText(const std::string& path)
{
	std::ostringstream text;
	text << std::ifstream(path).rdbuf();
	return text.str();
}


class LogTest : public MappedWindowTest {
protected:
	// Polls the remote control as the remote-control test does, and tunes now and then.
	void
	Poll(int times)
	{
		for (int i = 0; i < times; i++) {
			Latch(fWindow);
			if (i % 100 == 0)
				Tune();
		}
	}

	void
	Tune()
	{
		Step(fWindow, ATTR_START, 0xC2);
		for (uint8 byte : kTuneCommand)
			Step(fWindow, ATTR_CONTINUE, byte);
		Step(fWindow, ATTR_STOP);
	}
};

} // namespace


TEST_F(LogTest, CardThatIsNotAskedKeepsNothingHoweverLongItRuns)
{
	Card().KeepLog(false);
	Poll(kPolls);
	snooze(50000);

	EXPECT_EQ(Card().Log().EventCount(), 0u);
	EXPECT_TRUE(Card().Log().RegisterAccesses().empty());
	EXPECT_TRUE(Card().Log().I2CMessages().empty());
	EXPECT_TRUE(Card().Log().Snoozes().empty());
	EXPECT_TRUE(Card().TunerCommands().empty());
	// The card itself still works: the looping script went on a word a latch, so that its
	// first key press comes at the 21st latch again, and the tuner still answers.
	std::vector<uint32> pins;
	for (int i = 0; i < kLatchesToFirstKey; i++)
		pins.push_back(Latch(fWindow));
	EXPECT_EQ(pins, kFirstKeyLatches);
	EXPECT_EQ(Step(fWindow, ATTR_START, 0xC3), DONE_WRITE);
}


TEST_F(LogTest, CardThatIsAskedKeepsEveryEvent)
{
	Card().KeepLog(false);
	Poll(10);
	Card().KeepLog(true);
	Poll(10);

	EXPECT_EQ(Card().Log().RegisterAccesses().size(), 10 * kEventsPerPoll + kEventsPerTune);
	ASSERT_EQ(Card().Log().I2CMessages().size(), 1u);
	EXPECT_EQ(Card().TunerCommands(),
			  std::vector<std::vector<uint8>>(
				  1, std::vector<uint8>(std::begin(kTuneCommand), std::end(kTuneCommand))));
}


TEST_F(LogTest, TraceGetsEveryLineWhenNothingIsKept)
{
	std::string path = NewFile("sim-trace");
	Card().KeepLog(false);
	ASSERT_TRUE(Card().Log().SetTraceFile(path));
	Tune();
	snooze(20);
	Card().Log().SetTrace(nullptr);

	std::string trace = FileText(path);
	unlink(path.c_str());
	ASSERT_GE(trace.size(), 10u);
	EXPECT_NE(trace.find("\ni2c 0xC2 write 08 75 8E 05\n"), std::string::npos) << trace;
	EXPECT_EQ(trace.substr(trace.size() - 10), "snooze 20\n");
	EXPECT_EQ(Card().Log().EventCount(), 0u);
}


TEST(TraceWriter, ReportsTheFirstFailedWriteOnceAndDropsTheRest)
{
	int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
	ASSERT_GE(fd, 0);
	SAA713xSimTrace trace(fd, "the-trace");

	CapturedStream errors(STDERR_FILENO);
	trace.WriteLine("mmio read 0x1B4/32 0x00000000 REG_GPIO_STATUS");
	trace.WriteLine("snooze 5");
	trace.WriteLine("snooze 5");
	EXPECT_EQ(errors.Finish(),
			  "SAA713X_SIM_TRACE: cannot write the-trace (No space left on device)\n");
}


// A disk that fills up, as a limit on the file size makes one: the line that no longer fits is
// taken back, and the failure is reported once.
TEST(TraceWriter, FileThatFillsUpEndsWithTheLastWholeLine)
{
	const std::string kLine = "snooze 12345678901234567890123"; // 31 bytes with its end
	const rlim_t kLimit = 100;                                  // room for three lines
	std::string path = NewFile("sim-trace");
	std::string errors = NewFile("sim-trace-errors");
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		int fd = open(errors.c_str(), O_WRONLY);
		dup2(fd, STDERR_FILENO);
		signal(SIGXFSZ, SIG_IGN);
		struct rlimit limit = {kLimit, kLimit};
		setrlimit(RLIMIT_FSIZE, &limit);
		std::string reason;
		std::unique_ptr<SAA713xSimTrace> trace = SAA713xSimTrace::Open(path, nullptr, &reason);
		for (int i = 0; trace != nullptr && i < 5; i++)
			trace->WriteLine(kLine);
		_exit(trace != nullptr ? 0 : 1);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);

	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	EXPECT_EQ(FileText(path), kLine + "\n" + kLine + "\n" + kLine + "\n");
	EXPECT_EQ(FileText(errors), "SAA713X_SIM_TRACE: cannot write " + path + " (File too large)\n");
	unlink(path.c_str());
	unlink(errors.c_str());
}
