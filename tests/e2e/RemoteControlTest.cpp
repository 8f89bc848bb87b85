// cardtool's remote-control test, run the way a user does: cardtool-sim -R on a card whose
// remote holds a key down, ended by Enter, by a letter and Enter, or by the end of input.
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/shared_helpers/Program.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

const char* const kBanner = "--== Remote Control's keys test ==--";
const char* const kPressLine = "Press the keys on the Remote Control.";
const char* const kEnterLine = "Hit the Enter key to end the program.";
// The card's remote holds "Volume +" down: pin 18 and code pins 25 and 27.
const char* const kHeldKeyCard = "pci 1131:7134\n"
								 "gpio 0x0A040000\n";
// The same key pressed for one latch only: one key line, then none.
const char* const kOneKeyCard = "pci 1131:7134\n"
								"gpio 0 0x0A040000 0\n";
const char* const kHeldKeyLine =
	"[IR] Key = \"Volume +              \" GPIO = 0x0A040000, Key Code = 20";

const std::chrono::seconds kLiveTimeLimit(10);
const int kPollStepMilliseconds = 100;


// The three banner lines, the key lines of every poll made so far, and the closing banner.
// Returns the number of key lines.
size_t
ExpectBannersAroundKeyLines(const std::string& out)
{
	std::vector<std::string> lines = SplitLines(out);
	if (lines.size() < 4 || out.back() != '\n') {
		ADD_FAILURE() << "too few lines:\n" << out;
		return 0;
	}
	EXPECT_EQ(lines[0], kBanner);
	EXPECT_EQ(lines[1], kPressLine);
	EXPECT_EQ(lines[2], kEnterLine);
	for (size_t i = 3; i + 1 < lines.size(); i++)
		EXPECT_EQ(lines[i], kHeldKeyLine) << "line " << i;
	EXPECT_EQ(lines.back(), kBanner);
	return lines.size() - 4;
}


// What a run with its standard input and output on pipes saw.
struct live_result {
	bool keyBeforeEnter = false; // a key line arrived before Enter was sent
	bool exited = false;
	int status = -1;
	std::string out;
	std::string err;
};


// Appends what the descriptor has to text; false at its end.
bool
Drain(int fd, std::string& text)
{
	char buffer[4096];
	ssize_t count = read(fd, buffer, sizeof(buffer));
	if (count <= 0)
		return false;
	text.append(buffer, static_cast<size_t>(count));
	return true;
}


// Runs cardtool-sim -R on the card described in cardPath with its standard streams on pipes.
// Enter is sent as soon as the first key line has arrived on the standard output stream, so
// the key lines must reach the pipe while the test runs; whileRunning, if given, is called
// with the program's process id just before.
live_result
RunLive(const std::string& cardPath, const std::function<void(pid_t)>& whileRunning = nullptr)
{
	int input[2], output[2], errors[2];
	live_result result;
	if (pipe(input) != 0 || pipe(output) != 0 || pipe(errors) != 0)
		return result;

	pid_t child = fork();
	if (child == 0) {
		dup2(input[0], STDIN_FILENO);
		dup2(output[1], STDOUT_FILENO);
		dup2(errors[1], STDERR_FILENO);
		for (int fd : {input[0], input[1], output[0], output[1], errors[0], errors[1]})
			close(fd);
		setenv("SAA713X_SIM_CARD", cardPath.c_str(), 1);
		unsetenv("SAA713X_SIM_TRACE");
		execl(CARDTOOL_SIM_PATH, CARDTOOL_SIM_PATH, "-R", static_cast<char*>(nullptr));
		_exit(127);
	}
	close(input[0]);
	close(output[1]);
	close(errors[1]);

	bool outOpen = true;
	bool errOpen = true;
	bool enterSent = false;
	auto deadline = std::chrono::steady_clock::now() + kLiveTimeLimit;
	while ((outOpen || errOpen) && std::chrono::steady_clock::now() < deadline) {
		pollfd fds[] = {{outOpen ? output[0] : -1, POLLIN, 0},
						{errOpen ? errors[0] : -1, POLLIN, 0}};
		poll(fds, 2, kPollStepMilliseconds);
		if (fds[0].revents != 0)
			outOpen = Drain(output[0], result.out);
		if (fds[1].revents != 0)
			errOpen = Drain(errors[0], result.err);
		if (!enterSent && result.out.find("[IR] Key") != std::string::npos) {
			result.keyBeforeEnter = true;
			if (whileRunning)
				whileRunning(child);
			enterSent = write(input[1], "\n", 1) == 1;
			close(input[1]);
		}
	}
	if (!enterSent)
		close(input[1]);
	if (outOpen || errOpen)
		kill(child, SIGKILL);
	close(output[0]);
	close(errors[0]);

	int status = 0;
	waitpid(child, &status, 0);
	result.exited = WIFEXITED(status);
	result.status = result.exited ? WEXITSTATUS(status) : -1;
	return result;
}


// A thread of a running process: the name the kernel keeps for it and its nice value.
struct process_thread {
	std::string name;
	int nice = 0;
};


bool
ReadThread(pid_t pid, const std::string& task, process_thread& thread)
{
	std::string folder = "/proc/" + std::to_string(pid) + "/task/" + task;
	std::ifstream comm(folder + "/comm");
	std::ifstream stat(folder + "/stat");
	std::string text;
	if (!std::getline(comm, thread.name) || !std::getline(stat, text))
		return false;
	// The fields after the parenthesised name start with field 3; the nice value is field 19.
	std::istringstream fields(text.substr(text.rfind(')') + 1));
	std::string field;
	for (int number = 3; number < 19; number++)
		fields >> field;
	return static_cast<bool>(fields >> thread.nice);
}


// The main thread (whose id is the process id) first, then the other threads.
std::vector<process_thread>
ProcessThreads(pid_t pid)
{
	std::vector<process_thread> threads(1);
	if (!ReadThread(pid, std::to_string(pid), threads[0]))
		return {};
	DIR* tasks = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
	if (tasks == nullptr)
		return {};
	while (dirent* entry = readdir(tasks)) {
		process_thread thread;
		std::string task = entry->d_name;
		if (task != "." && task != ".." && task != std::to_string(pid) &&
			ReadThread(pid, task, thread))
			threads.push_back(thread);
	}
	closedir(tasks);
	return threads;
}


struct ending_case : table_row {
	program_input mode;
	std::string input;
};

const ending_case kEndings[] = {
	{"EnterAtOnce", INPUT_TEXT, "\n"},
	{"LetterThenEnter", INPUT_TEXT, "x\n"},
	{"EndOfInputFromTheStart", INPUT_TEXT, ""},
	{"StandardInputNotOpen", INPUT_CLOSED, ""},
	// A NUL byte is no key; the end of input after it still ends the test.
	{"NulByteThenEndOfInput", INPUT_TEXT, std::string(1, '\0')},
	{"NulByteThenEnter", INPUT_TEXT, std::string("\0\n", 2)},
};

class RemoteControlEndings : public testing::TestWithParam<ending_case> {};

} // namespace


TEST_P(RemoteControlEndings, BannersAroundKeyLinesThenExitZero)
{
	const ending_case& row = GetParam();
	TemporaryFile card(kHeldKeyCard);
	program_run run;
	run.arguments = {"-R"};
	run.environment = {"SAA713X_SIM_CARD=" + card.Path()};
	run.input_mode = row.mode;
	run.input = row.input;

	program_result result = RunProgram(CARDTOOL_SIM_PATH, run);

	ASSERT_FALSE(result.timed_out);
	EXPECT_TRUE(result.exited);
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.err, "");
	ExpectBannersAroundKeyLines(result.out);
}


INSTANTIATE_TEST_SUITE_P(RemoteControl, RemoteControlEndings, testing::ValuesIn(kEndings),
						 RowName());


TEST(RemoteControl, KeyLinesArriveBetweenTheBannersAsTheyHappen)
{
	// Nothing follows the one key line that could fill the output buffer and push it out.
	TemporaryFile card(kOneKeyCard);
	live_result result = RunLive(card.Path());

	EXPECT_TRUE(result.keyBeforeEnter) << result.out;
	EXPECT_TRUE(result.exited);
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.err, "");
	EXPECT_EQ(ExpectBannersAroundKeyLines(result.out), 1u);
}


TEST(RemoteControl, KeyWaitThreadIsNamedAndRunsBelowNormalPriority)
{
	const std::string kShortName = "RadiVerUvudodOv"; // the name, cut to the kernel's 15
	const int kLowPriorityNice = 5;                   // priority 5, where 10 is normal
	TemporaryFile card(kHeldKeyCard);
	process_thread mainThread;
	std::vector<process_thread> keyWait;

	// The thread lowers its own priority once started, so give it a moment to do so.
	live_result result = RunLive(card.Path(), [&](pid_t child) {
		auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
		do {
			std::vector<process_thread> threads = ProcessThreads(child);
			keyWait.clear();
			for (size_t i = 1; i < threads.size(); i++) {
				if (threads[i].name == kShortName)
					keyWait.push_back(threads[i]);
			}
			mainThread = threads.empty() ? process_thread() : threads[0];
			if (keyWait.size() == 1 && keyWait[0].nice != mainThread.nice)
				return;
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		} while (std::chrono::steady_clock::now() < deadline);
	});

	EXPECT_TRUE(result.exited);
	EXPECT_EQ(result.status, 0);
	ASSERT_EQ(keyWait.size(), 1u) << "no thread named " << kShortName;
	// A nice value above the program's own can only be set from normal priority.
	if (mainThread.nice == 0) {
		EXPECT_EQ(keyWait[0].nice, kLowPriorityNice);
	}
}


TEST(RemoteControl, ThreadFailureMessageAlone)
{
	TemporaryFile card(std::string(kHeldKeyCard) + "fault thread\n");
	program_run run;
	run.arguments = {"-R"};
	run.environment = {"SAA713X_SIM_CARD=" + card.Path()};
	run.input = "\n";

	program_result result = RunProgram(CARDTOOL_SIM_PATH, run);

	EXPECT_TRUE(result.exited);
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.out, "Coudn't start waitforkey thread, exiting.\n");
	EXPECT_EQ(result.err, "");
}
