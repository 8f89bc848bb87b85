// The trace writer of the simulated card.
#include "chip/SimTrace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/FormattedText.h"

namespace {

const int kFirstFreeDescriptor = 3; // above the standard input, output and error streams
const mode_t kNewFileMode = 0666;   // before the process's umask


bool
SameFile(const struct stat& one, const struct stat& other)
{
	return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}


// What makes an existing file unusable as the trace, or null.
const char*
Refusal(const struct stat& info, const struct stat* avoid)
{
	if (!S_ISREG(info.st_mode))
		return "not a regular file";
	if (avoid != nullptr && SameFile(info, *avoid))
		return "it is the card description";
	return nullptr;
}


// Moves an open descriptor above the standard streams; -1 (and the descriptor closed) when
// that fails.
int
AboveStandardStreams(int fd)
{
	if (fd >= kFirstFreeDescriptor)
		return fd;
	int moved = fcntl(fd, F_DUPFD_CLOEXEC, kFirstFreeDescriptor);
	int error = errno;
	close(fd);
	errno = error;
	return moved;
}

} // namespace


// The file is checked before it is opened, so that opening a device or a FIFO never has an
// effect or waits, and again on the descriptor, for a file swapped in between. O_NONBLOCK
// keeps the open of a FIFO from waiting for a reader.
std::unique_ptr<SAA713xSimTrace>
SAA713xSimTrace::Open(const std::string& path, const struct stat* avoid, std::string* reason)
{
	struct stat info;
	const char* wrong = stat(path.c_str(), &info) == 0 ? Refusal(info, avoid) : nullptr;
	if (wrong != nullptr) {
		*reason = wrong;
		return nullptr;
	}
	int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
				  kNewFileMode);
	if (fd >= 0)
		fd = AboveStandardStreams(fd);
	if (fd < 0 || fstat(fd, &info) != 0) {
		*reason = strerror(errno);
		if (fd >= 0)
			close(fd);
		return nullptr;
	}
	wrong = Refusal(info, avoid);
	if (wrong != nullptr) {
		*reason = wrong;
		close(fd);
		return nullptr;
	}
	return std::unique_ptr<SAA713xSimTrace>(new SAA713xSimTrace(fd, path));
}


SAA713xSimTrace::SAA713xSimTrace(int fd, const std::string& name)
	: fFD(fd), fName(name), fFailed(false)
{}


SAA713xSimTrace::~SAA713xSimTrace()
{
	close(fFD);
}


// A short write of a regular file leaves the rest of the line to the next write; a write that
// fails ends the trace, and the part of the line written before it is taken back, so that the
// file ends with a whole line.
void
SAA713xSimTrace::WriteLine(const std::string& line)
{
	std::lock_guard<std::mutex> guard(fLock);
	if (fFailed)
		return;
	std::string text = line + "\n";
	for (size_t written = 0; written < text.size();) {
		ssize_t moved = write(fFD, text.data() + written, text.size() - written);
		if (moved < 0 && errno == EINTR)
			continue;
		if (moved <= 0) {
			Fail(moved < 0 ? strerror(errno) : "nothing was written", written);
			return;
		}
		written += static_cast<size_t>(moved);
	}
}


void
SAA713xSimTrace::Fail(const char* reason, size_t written)
{
	fFailed = true;
	fprintf(stderr, "SAA713X_SIM_TRACE: cannot write %s (%s)\n", EscapedText(fName).c_str(),
			reason);
	off_t end = lseek(fFD, 0, SEEK_END);
	if (written > 0 && end >= static_cast<off_t>(written) &&
		ftruncate(fFD, end - static_cast<off_t>(written)) != 0)
		fprintf(stderr, "SAA713X_SIM_TRACE: %s ends in a cut line (%s)\n",
				EscapedText(fName).c_str(), strerror(errno));
}
