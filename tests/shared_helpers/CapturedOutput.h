// Test support: what a piece of code wrote to the standard output and error streams. Each
// stream's descriptor is pointed at an unnamed temporary file while the code runs, so that
// writes by the C library and by plain descriptor calls are both caught, however long.
#ifndef CAPTURED_OUTPUT_H
#define CAPTURED_OUTPUT_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

struct captured_output {
	std::string out;
	std::string err;
};

// One stream's descriptor redirected to a temporary file from construction until Finish gives
// back what was written and restores the descriptor; the C library's buffers are flushed at
// both ends.
class CapturedStream {
public:
	explicit CapturedStream(int descriptor) : fDescriptor(descriptor), fFile(tmpfile()), fSaved(-1)
	{
		// What the streams hold from before goes where it was meant to.
		fflush(nullptr);
		fSaved = dup(descriptor);
		if (fFile == nullptr || fSaved < 0 || dup2(fileno(fFile), fDescriptor) < 0)
			ADD_FAILURE() << "cannot capture descriptor " << descriptor;
	}

	~CapturedStream()
	{
		Restore();
		if (fFile != nullptr)
			fclose(fFile);
	}

	CapturedStream(const CapturedStream&) = delete;
	CapturedStream& operator=(const CapturedStream&) = delete;

	std::string
	Finish()
	{
		fflush(nullptr);
		Restore();
		std::string text;
		if (fFile == nullptr)
			return text;

		rewind(fFile);
		char buffer[4096];
		size_t length;
		while ((length = fread(buffer, 1, sizeof(buffer), fFile)) > 0)
			text.append(buffer, length);
		return text;
	}

private:
	void
	Restore()
	{
		if (fSaved < 0)
			return;
		dup2(fSaved, fDescriptor);
		close(fSaved);
		fSaved = -1;
	}

	int fDescriptor;
	FILE* fFile;
	int fSaved;
};


// Runs action and returns what it wrote to each stream.
template <typename Action>
captured_output
CaptureOutput(Action action)
{
	CapturedStream out(STDOUT_FILENO);
	CapturedStream err(STDERR_FILENO);
	action();

	captured_output result;
	result.out = out.Finish();
	result.err = err.Finish();
	return result;
}

#endif // CAPTURED_OUTPUT_H
