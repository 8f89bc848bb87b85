// The programs' standard streams.
#include "platform/StandardStreams.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

static const char* const kPlaceholderPath = "/dev/null";

// A failed write whose cause is no longer known is reported as this one.
static const int kUnknownWriteError = EIO;

// The cause of the first failed write to the standard output stream, or 0.
static int sWriteError = 0;


// The placeholder is opened the other way round, so that reading descriptor 0 or writing
// descriptor 1 or 2 fails with EBADF, as it would on a closed descriptor.
static void
hold_descriptor(int fd)
{
	if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
		return;

	int placeholder = open(kPlaceholderPath, fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
	if (placeholder >= 0 && placeholder != fd)
		close(placeholder);
}


void
guard_standard_streams()
{
	// Lower descriptors first: open takes the lowest free one.
	hold_descriptor(STDIN_FILENO);
	hold_descriptor(STDOUT_FILENO);
	hold_descriptor(STDERR_FILENO);

	signal(SIGPIPE, SIG_IGN);
}


bool
flush_standard_output()
{
	errno = 0;
	bool failed = fflush(stdout) != 0 || ferror(stdout) != 0;
	if (failed && sWriteError == 0)
		sWriteError = errno != 0 ? errno : kUnknownWriteError;
	return !failed;
}


int
finish_standard_output(const char* program, int status, int errorStatus)
{
	if (flush_standard_output())
		return status;

	fprintf(stderr, "%s: write error: %s\n", program, strerror(sWriteError));
	return errorStatus;
}
