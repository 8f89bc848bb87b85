// Runs a built program with files for its three standard streams.
#include "Program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// Runs a program as a child process and gathers what it printed, how it ended and the register
// accesses it traced. RunProgram prepares temporary files, arguments and environment before the
// fork; the child only swaps its standard streams and calls execve. The parent waits with a time
// limit, then reads the output files and scans the trace, adding a test failure for each bad
// access. TemporaryFile objects own the files and delete them when RunProgram returns.
extern char** environ;

static const int kTimeLimitMilliseconds = 30000;
static const int kWaitStepMicroseconds = 2000;
static const char* const kTraceVariable = "SAA713X_SIM_TRACE";


static std::string
temporary_folder()
{
	const char* folder = getenv("TMPDIR");
	return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}


static std::string
environment_name(const std::string& entry)
{
	// An entry without '=' is its own name, since substr then takes the whole string.
	return entry.substr(0, entry.find('='));
}


// Our environment with the run's entries added, each replacing one of the same name.
static std::vector<std::string>
child_environment(const std::vector<std::string>& added)
{
	std::vector<std::string> result;
	for (char** entry = environ; *entry != nullptr; entry++) {
		std::string name = environment_name(*entry);
		bool replaced = false;
		for (const std::string& extra : added)
			replaced = replaced || environment_name(extra) == name;
		if (!replaced)
			result.push_back(*entry);
	}
	result.insert(result.end(), added.begin(), added.end());
	return result;
}


// The pointers lead into the strings of texts, so texts must outlive the result and stay
// unchanged. The closing null is the end mark execve needs.
static std::vector<char*>
pointers_to(std::vector<std::string>& texts)
{
	std::vector<char*> result;
	for (std::string& text : texts)
		result.push_back(&text[0]);
	result.push_back(nullptr);
	return result;
}


static void
redirect(const std::string& path, int flags, int descriptor)
{
	int fd = open(path.c_str(), flags, 0600);
	if (fd < 0)
		_exit(127);
	// If open already returned the wanted descriptor, closing it would lose the stream.
	if (fd != descriptor) {
		dup2(fd, descriptor);
		close(fd);
	}
}


// Waits for the child, killing it once the time limit has passed.
static void
wait_for(pid_t child, program_result& result)
{
	int status = 0;
	for (int waited = 0;; waited += kWaitStepMicroseconds / 1000) {
		pid_t done = waitpid(child, &status, WNOHANG);
		if (done == child)
			break;
		if (done < 0)
			return;
		// After the kill the loop goes on until waitpid reaps the child; timed_out keeps the
		// signal from being sent twice.
		if (waited >= kTimeLimitMilliseconds && !result.timed_out) {
			result.timed_out = true;
			kill(child, SIGKILL);
		}
		usleep(kWaitStepMicroseconds);
	}

	result.exited = WIFEXITED(status);
	// Holds the exit code, or the signal number when exited is false.
	result.status = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
}


// The trace file the run names in SAA713X_SIM_TRACE, or empty.
static std::string
chosen_trace(const std::vector<std::string>& environment)
{
	std::string chosen;
	for (const std::string& entry : environment) {
		// The last entry of that name wins, and an empty value counts as no choice.
		if (environment_name(entry) == kTraceVariable)
			chosen = entry.substr(entry.find('=') + 1);
	}
	return chosen;
}


// A simulated card traces every register access; one outside the chip's register table
// fails the test, whichever program made it.
static void
report_bad_accesses(const std::string& tracePath)
{
	std::ifstream trace(tracePath);
	for (std::string line; std::getline(trace, line);) {
		if (line.rfind("mmio ", 0) == 0 && line.find(" BAD") != std::string::npos)
			ADD_FAILURE() << "bad register access: " << line;
	}
}


program_result
RunProgram(const std::string& path, const program_run& run)
{
	TemporaryFile input(run.input);
	TemporaryFile out;
	TemporaryFile err;
	TemporaryFile trace;

	std::vector<std::string> arguments;
	if (!run.no_argument_vector) {
		arguments.push_back(run.invocation_path.empty() ? path : run.invocation_path);
		arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
	}
	std::vector<std::string> added = run.environment;
	std::string tracePath = chosen_trace(added);
	if (tracePath.empty()) {
		tracePath = trace.Path();
		// Added to the run's entries, so it also replaces a trace variable inherited from our own
		// environment.
		added.push_back(std::string(kTraceVariable) + "=" + tracePath);
	}
	std::vector<std::string> environment = child_environment(added);
	std::vector<char*> argv = pointers_to(arguments);
	std::vector<char*> envp = pointers_to(environment);

	program_result result;
	pid_t child = fork();
	if (child < 0)
		return result;
	if (child == 0) {
		// With descriptor 0 free, the next open returns 0; redirect copies it to 1 and closes 0
		// again, so the program still starts without standard input.
		if (run.input_mode == INPUT_CLOSED)
			close(STDIN_FILENO);
		else
			redirect(input.Path(), O_RDONLY, STDIN_FILENO);
		redirect(out.Path(), O_WRONLY | O_TRUNC, STDOUT_FILENO);
		redirect(err.Path(), O_WRONLY | O_TRUNC, STDERR_FILENO);
		execve(path.c_str(), argv.data(), envp.data());
		// Reached only when execve fails; _exit skips the exit handlers and stream buffers copied
		// from the test process.
		_exit(127);
	}

	wait_for(child, result);
	result.out = out.Contents();
	result.err = err.Contents();
	report_bad_accesses(tracePath);
	return result;
}


std::vector<std::string>
SplitLines(const std::string& text)
{
	std::vector<std::string> lines;
	std::istringstream stream(text);
	// "a\n\nb\n" gives "a", "" and "b": empty lines are kept, but the final newline adds none.
	for (std::string line; std::getline(stream, line);)
		lines.push_back(line);
	return lines;
}


// #pragma mark - TemporaryFile


TemporaryFile::TemporaryFile(const std::string& contents)
{
	std::string pattern = temporary_folder() + "/saa713x-test-XXXXXX";
	// mkstemp replaces the X characters in place, so pattern then holds the real name.
	int fd = mkstemp(&pattern[0]);
	if (fd < 0)
		return;
	// Set only once the file exists; an empty path tells the destructor to delete nothing.
	fPath = pattern;

	size_t written = 0;
	// write may take fewer bytes than asked, so the loop continues from where it stopped.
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
	std::ifstream file(fPath, std::ios::binary);
	std::ostringstream contents;
	contents << file.rdbuf();
	return contents.str();
}
