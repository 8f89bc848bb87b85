// Runs a built program with files for its three standard streams.
#include "tests/shared_helpers/Program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

static const int kTimeLimitMilliseconds = 30000;
// The limit as a duration for the loops that look at a clock; WaitFor counts its steps against the
// plain number.
static const std::chrono::milliseconds kTimeLimit(kTimeLimitMilliseconds);
static const int kWaitStepMicroseconds = 2000;
static const char* const kTraceVariable = "SAA713X_SIM_TRACE";


static std::string
TemporaryFolder()
{
	const char* folder = getenv("TMPDIR");
	return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}


// A file that cannot be opened gives an empty text, the same as an empty file.
static std::string
ContentsOf(const std::string& path)
{
	std::ifstream file(path, std::ios::binary);
	std::ostringstream contents;
	contents << file.rdbuf();
	return contents.str();
}


// An entry without '=' is its own name, since substr then takes the whole text.
static std::string
EnvironmentName(const std::string& entry)
{
	return entry.substr(0, entry.find('='));
}


// Our environment with the run's entries added, each replacing one of the same name.
static std::vector<std::string>
ChildEnvironment(const std::vector<std::string>& added)
{
	std::vector<std::string> result;
	for (char** entry = environ; *entry != nullptr; entry++) {
		std::string name = EnvironmentName(*entry);
		bool replaced = false;
		for (const std::string& extra : added)
			replaced = replaced || EnvironmentName(extra) == name;
		if (!replaced)
			result.push_back(*entry);
	}
	result.insert(result.end(), added.begin(), added.end());
	return result;
}


// The pointers lead into the strings of texts, so that vector must neither change nor go away
// while they are used. execve needs the null pointer at the end.
static std::vector<char*>
PointersTo(std::vector<std::string>& texts)
{
	std::vector<char*> result;
	for (std::string& text : texts)
		result.push_back(&text[0]);
	result.push_back(nullptr);
	return result;
}


static void
Redirect(const std::string& path, int flags, int descriptor)
{
	int fd = open(path.c_str(), flags, 0600);
	if (fd < 0)
		_exit(127);
	// open returns the lowest free number, which is the wanted one if that stream was closed;
	// closing it then would undo the redirection.
	if (fd != descriptor) {
		dup2(fd, descriptor);
		close(fd);
	}
}


// In the child: replaces the captured standard output stream as the run asks.
static void
SetUpOutput(program_output mode)
{
	if (mode == OUTPUT_FULL) {
		Redirect("/dev/full", O_WRONLY, STDOUT_FILENO);
	} else if (mode == OUTPUT_CLOSED) {
		close(STDOUT_FILENO);
	} else if (mode == OUTPUT_BROKEN_PIPE) {
		// With both original ends closed after the copy, the pipe has a writer and no reader, so
		// the program's first write fails.
		int ends[2];
		if (pipe(ends) != 0)
			_exit(127);
		dup2(ends[1], STDOUT_FILENO);
		close(ends[0]);
		close(ends[1]);
		// As a shell starts it: a write to the pipe raises SIGPIPE unless the program stops it.
		signal(SIGPIPE, SIG_DFL);
	}
}


// status is an exit code or a signal number, depending on exited: a killed child gives false and
// 9, a program returning 9 gives true and 9.
static void
TakeStatus(int status, program_result& result)
{
	result.exited = WIFEXITED(status);
	result.status = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
}


// Waits for the child, killing it once the time limit has passed.
static void
WaitFor(pid_t child, program_result& result)
{
	int status = 0;
	// Counts 2 ms per step, not elapsed time, so the kill comes after 15000 sleeps, at 30 seconds
	// or somewhat later.
	for (int waited = 0;; waited += kWaitStepMicroseconds / 1000) {
		pid_t done = waitpid(child, &status, WNOHANG);
		if (done == child)
			break;
		if (done < 0)
			return;
		// Killing does not end the loop: it goes on until waitpid has collected the child, and
		// timed_out keeps the signal from being sent twice.
		if (waited >= kTimeLimitMilliseconds && !result.timed_out) {
			result.timed_out = true;
			kill(child, SIGKILL);
		}
		usleep(kWaitStepMicroseconds);
	}

	TakeStatus(status, result);
}


// The trace file the run names in SAA713X_SIM_TRACE, or empty.
static std::string
ChosenTrace(const std::vector<std::string>& environment)
{
	// The last entry of that name wins. Only the run's own entries are passed in, so a value
	// inherited by the test process is not considered.
	std::string chosen;
	for (const std::string& entry : environment) {
		if (EnvironmentName(entry) == kTraceVariable)
			chosen = entry.substr(entry.find('=') + 1);
	}
	return chosen;
}


// A simulated card traces every register access; one outside the chip's register table
// fails the test, whichever program made it.
static void
ReportBadAccesses(const std::string& tracePath)
{
	std::ifstream trace(tracePath);
	for (std::string line; std::getline(trace, line);) {
		// rfind with position 0 matches at the start of the line only. ADD_FAILURE does not stop
		// the test, so each bad line is reported.
		if (line.rfind("mmio ", 0) == 0 && line.find(" BAD") != std::string::npos)
			ADD_FAILURE() << "bad register access: " << line;
	}
}


// The argument vector and environment of a run, as texts that execve takes pointers to; the
// trace goes to the file the run names, or to defaultTrace.
struct child_setup {
	child_setup(const std::string& path, const program_run& run, const std::string& defaultTrace)
	{
		// Without an argument vector, argv holds just the closing null pointer, so the program
		// gets not even its own name.
		if (!run.no_argument_vector) {
			arguments.push_back(run.invocation_path.empty() ? path : run.invocation_path);
			arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
		}
		std::vector<std::string> added = run.environment;
		tracePath = ChosenTrace(added);
		if (tracePath.empty()) {
			tracePath = defaultTrace;
			added.push_back(std::string(kTraceVariable) + "=" + tracePath);
		}
		environment = ChildEnvironment(added);
		// Taken last, once both vectors are final, because a later insertion could move the
		// strings and leave the pointers dangling.
		argv = PointersTo(arguments);
		envp = PointersTo(environment);
	}

	std::vector<std::string> arguments;
	std::vector<std::string> environment;
	std::string tracePath;
	std::vector<char*> argv;
	std::vector<char*> envp;
};


program_result
RunProgram(const std::string& path, const program_run& run)
{
	TemporaryFile input(run.input);
	TemporaryFile out;
	TemporaryFile err;
	TemporaryFile trace;
	child_setup setup(path, run, trace.Path());

	program_result result;
	pid_t child = fork();
	if (child < 0)
		return result;
	if (child == 0) {
		if (run.input_mode == INPUT_CLOSED)
			close(STDIN_FILENO);
		else
			Redirect(input.Path(), O_RDONLY, STDIN_FILENO);
		// With standard input closed, open returns 0 here; Redirect copies it to 1 and closes 0
		// again, so the input stays closed for the program.
		Redirect(out.Path(), O_WRONLY | O_TRUNC, STDOUT_FILENO);
		Redirect(err.Path(), O_WRONLY | O_TRUNC, STDERR_FILENO);
		SetUpOutput(run.output_mode);
		execve(path.c_str(), setup.argv.data(), setup.envp.data());
		// Reached only if execve failed. _exit skips destructors and exit handlers, so the child
		// neither removes the parent's temporary files nor flushes its copy of buffered output.
		_exit(127);
	}

	WaitFor(child, result);
	result.out = out.Contents();
	result.err = err.Contents();
	ReportBadAccesses(setup.tracePath);
	return result;
}


// #pragma mark - RunningProgram


RunningProgram::RunningProgram(const std::string& path, const program_run& run)
	: fChild(-1), fInput(-1), fOutput(-1), fExited(false), fStatus(0)
{
	child_setup setup(path, run, fTrace.Path());
	fTracePath = setup.tracePath;

	int input[2], output[2];
	if (pipe(input) != 0)
		return;
	if (pipe(output) != 0) {
		close(input[0]);
		close(input[1]);
		return;
	}
	fChild = fork();
	if (fChild == 0) {
		dup2(input[0], STDIN_FILENO);
		dup2(output[1], STDOUT_FILENO);
		// A child that kept input[1] would hold its own input open and never see the end of it.
		for (int fd : {input[0], input[1], output[0], output[1]})
			close(fd);
		Redirect(fErr.Path(), O_WRONLY | O_TRUNC, STDERR_FILENO);
		signal(SIGPIPE, SIG_DFL);
		// An ignored signal stays ignored across execve, so the program starts with these already
		// off.
		for (int number : run.ignored_signals)
			signal(number, SIG_IGN);
		execve(path.c_str(), setup.argv.data(), setup.envp.data());
		_exit(127);
	}
	// The parent must drop the child's ends: while it held output[1], reading would never reach
	// the end of the stream.
	close(input[0]);
	close(output[1]);
	fInput = input[1];
	fOutput = output[0];
	if (fChild < 0) {
		ADD_FAILURE() << "cannot start " << path;
		CloseOutput();
	}
}


RunningProgram::~RunningProgram()
{
	// After the child has been collected its number may belong to another process, so fExited
	// guards the kill. The waitpid keeps a killed child from staying a zombie.
	if (fChild > 0 && !fExited) {
		kill(fChild, SIGKILL);
		waitpid(fChild, nullptr, 0);
	}
	if (fInput >= 0)
		close(fInput);
	CloseOutput();
}


bool
RunningProgram::WaitForOutput(const std::string& text, size_t times)
{
	auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
	// Counts in all output since the start, so waiting for a second occurrence takes times = 2,
	// even if the first was waited for before.
	while (OutputCount(text) < times) {
		if (std::chrono::steady_clock::now() >= deadline || !ReadOutput())
			return false;
	}
	return true;
}


size_t
RunningProgram::OutputCount(const std::string& text) const
{
	size_t count = 0;
	// Moves on by one character, so overlapping matches count: "aa" occurs twice in "aaa".
	for (size_t at = fOut.find(text); at != std::string::npos; at = fOut.find(text, at + 1))
		count++;
	return count;
}


bool
RunningProgram::WaitForTraceLine(const std::string& start)
{
	auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
	for (;;) {
		// The program may end right after the line: look once more after it has.
		bool ended = Exited();
		for (const std::string& line : TraceLines()) {
			if (line.rfind(start, 0) == 0)
				return true;
		}
		if (ended || std::chrono::steady_clock::now() >= deadline)
			return false;
		usleep(kWaitStepMicroseconds);
	}
}


void
RunningProgram::Signal(int number)
{
	if (fChild > 0 && !fExited)
		kill(fChild, number);
}


void
RunningProgram::CloseOutput()
{
	if (fOutput >= 0)
		close(fOutput);
	fOutput = -1;
}


program_result
RunningProgram::Finish()
{
	program_result result;
	if (fChild < 0)
		return result;

	auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
	// The pipe is drained before the wait, because a program blocked on a full pipe would not
	// exit. Input is not closed here, so a program still reading it runs into the limit.
	while (fOutput >= 0 && std::chrono::steady_clock::now() < deadline) {
		if (!ReadOutput())
			CloseOutput();
	}
	// Once Exited has collected the child, waitpid cannot report it again, so the status saved
	// then is used.
	if (fExited)
		TakeStatus(fStatus, result);
	else
		WaitFor(fChild, result);
	fExited = true;
	result.out = fOut;
	result.err = fErr.Contents();
	ReportBadAccesses(fTracePath);
	return result;
}


std::vector<std::string>
RunningProgram::TraceLines() const
{
	return SplitLines(ContentsOf(fTracePath));
}


// Waits a step for output and appends what came; false at the end of the stream.
bool
RunningProgram::ReadOutput()
{
	if (fOutput < 0)
		return false;
	pollfd ready = {fOutput, POLLIN, 0};
	// A timeout or an interrupted poll means "nothing yet" and returns true; the callers'
	// deadlines end the waiting.
	if (poll(&ready, 1, kWaitStepMicroseconds / 1000) <= 0)
		return true;
	char buffer[4096];
	ssize_t count = read(fOutput, buffer, sizeof(buffer));
	if (count <= 0)
		return false;
	fOut.append(buffer, static_cast<size_t>(count));
	return true;
}


bool
RunningProgram::Exited()
{
	if (!fExited && fChild > 0 && waitpid(fChild, &fStatus, WNOHANG) == fChild)
		fExited = true;
	return fExited;
}


std::vector<std::string>
SplitLines(const std::string& text)
{
	std::vector<std::string> lines;
	std::istringstream stream(text);
	// A final newline adds no empty line: "a\nb\n" gives two lines, and an empty text none.
	for (std::string line; std::getline(stream, line);)
		lines.push_back(line);
	return lines;
}


// #pragma mark - TemporaryFile


TemporaryFile::TemporaryFile(const std::string& contents)
{
	std::string pattern = TemporaryFolder() + "/saa713x-test-XXXXXX";
	// mkstemp writes the chosen name over the X's in pattern. If it fails, fPath stays empty and
	// the destructor removes nothing.
	int fd = mkstemp(&pattern[0]);
	if (fd < 0)
		return;
	fPath = pattern;

	size_t written = 0;
	// write may take fewer bytes than asked, so it is repeated from where it stopped; an error
	// leaves the file with what was written so far.
	while (written < contents.size()) {
		ssize_t count = write(fd, contents.data() + written, contents.size() - written);
		if (count <= 0)
			break;
		written += static_cast<size_t>(count);
	}
	close(fd);
}


TemporaryFile::~TemporaryFile()
{
	if (!fPath.empty())
		unlink(fPath.c_str());
}


std::string
TemporaryFile::Contents() const
{
	return ContentsOf(fPath);
}
