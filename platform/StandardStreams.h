// The programs' standard streams: descriptors 0-2 kept from being taken by other files, a
// broken pipe seen as a write error instead of a signal, and output that was lost reported
// as a failure.
#ifndef PLATFORM_STANDARD_STREAMS_H
#define PLATFORM_STANDARD_STREAMS_H

// The exit status of a program whose standard output could not be written.
const int kWriteErrorStatus = 1;

// Call first in main. A standard descriptor that is not open gets a placeholder on which its
// stream's use fails as on a closed one, so that no file opened later takes its place and
// receives the stream's lines. SIGPIPE is ignored, so that a write to a closed pipe fails with
// EPIPE instead of ending the program.
void guard_standard_streams();

// Flushes the standard output stream; false when a write to it failed, now or earlier. The
// cause of the first failure is kept for finish_standard_output.
bool flush_standard_output();

// Call last in main, with the status it would return. Flushes the standard output stream;
// when that or an earlier write to it failed, writes "PROGRAM: write error: REASON" on the
// standard error stream and returns errorStatus, otherwise status.
int finish_standard_output(const char* program, int status, int errorStatus = kWriteErrorStatus);

#endif // PLATFORM_STANDARD_STREAMS_H
