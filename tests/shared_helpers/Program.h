// Test support for end-to-end tests: runs a built program the way a user does and collects
// what it wrote to each stream and its exit status; temporary files for card descriptions
// and traces.
#ifndef PROGRAM_H
#define PROGRAM_H

#include <sys/types.h>

#include <string>
#include <vector>

// How the standard input stream of the program is set up.
enum program_input {
	INPUT_TEXT,   // program_run::input, then end of input (empty text: end of input at once)
	INPUT_CLOSED, // descriptor 0 is not open at all
};

// Where the standard output stream of the program goes.
enum program_output {
	OUTPUT_CAPTURED,    // a file, read into program_result::out
	OUTPUT_FULL,        // /dev/full: every write fails with ENOSPC
	OUTPUT_CLOSED,      // descriptor 1 is not open at all
	OUTPUT_BROKEN_PIPE, // a pipe whose reading end is closed: every write fails with EPIPE
};

struct program_run {
	std::string invocation_path;          // argv[0]; empty: the program's path
	std::vector<std::string> arguments;   // after the invocation path
	bool no_argument_vector = false;      // start with an empty argument vector (no argv[0])
	std::vector<std::string> environment; // "NAME=value" entries added to (or replacing) ours
	program_input input_mode = INPUT_TEXT;
	std::string input;
	program_output output_mode = OUTPUT_CAPTURED;
	std::vector<int> ignored_signals; // ignored when the program starts, as nohup does
};

struct program_result {
	bool exited = false; // false: killed by a signal, or never started
	int status = -1;     // the exit status (0-255) when exited, else the signal number
	bool timed_out = false;
	std::string out;
	std::string err;
};

// Runs the program at path and waits for it; a program still running after the time limit
// is killed and reported as timed out. A simulated card in the program writes its trace to
// the run's SAA713X_SIM_TRACE file, or to a temporary one; every bad register access in it
// fails the current test.
program_result RunProgram(const std::string& path, const program_run& run);

// Splits text into lines without their line ends; a last line without one is kept.
std::vector<std::string> SplitLines(const std::string& text);

// A file in the temporary folder, removed when the object goes.
class TemporaryFile {
public:
	explicit TemporaryFile(const std::string& contents = "");
	~TemporaryFile();

	TemporaryFile(const TemporaryFile&) = delete;
	TemporaryFile& operator=(const TemporaryFile&) = delete;

	const std::string&
	Path() const
	{
		return fPath;
	}
	std::string Contents() const;
	std::vector<std::string>
	Lines() const
	{
		return SplitLines(Contents());
	}

private:
	std::string fPath;
};

// A built program started with pipes on its standard input and output streams, for tests that
// act on it while it runs. Its input stays open, with nothing on it, as long as the object
// lives; its standard error stream and the trace go to files. Every wait ends at the end of the
// output or after a time limit, so a program that hangs fails the test instead of holding it.
class RunningProgram {
public:
	RunningProgram(const std::string& path, const program_run& run);
	~RunningProgram();

	RunningProgram(const RunningProgram&) = delete;
	RunningProgram& operator=(const RunningProgram&) = delete;

	// Reads the standard output stream until text has appeared in it the given number of
	// times; false if the stream ended first.
	bool WaitForOutput(const std::string& text, size_t times = 1);
	// How often text has appeared in the standard output stream read so far.
	size_t OutputCount(const std::string& text) const;
	// Waits until the trace has a line that starts with start; false if the program ended
	// without one.
	bool WaitForTraceLine(const std::string& start);
	void Signal(int number);
	// Closes the reading end of the standard output stream: the program's next write to it
	// fails with EPIPE.
	void CloseOutput();
	// Reads the output to its end and waits for the program to end by itself.
	program_result Finish();
	std::vector<std::string> TraceLines() const;

private:
	bool ReadOutput();
	bool Exited();

	TemporaryFile fErr;
	TemporaryFile fTrace;
	std::string fTracePath;
	pid_t fChild;
	int fInput;
	int fOutput;
	bool fExited;
	int fStatus;
	std::string fOut;
};

#endif // PROGRAM_H
