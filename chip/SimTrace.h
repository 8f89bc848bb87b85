// The trace writer: appends the simulated card's event lines to the file that SAA713X_SIM_TRACE
// names, one write per line, and says so on the standard error stream when a line is lost.
#ifndef SIM_TRACE_H
#define SIM_TRACE_H

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>

class SAA713xSimTrace {
public:
	// Opens path for appending, on a descriptor above 2 so that it never stands in for a
	// standard stream. The path must name a regular file or none (it is then made), and not
	// the file that *avoid describes (the card description), when given. Null and *reason set
	// (the system's text, or what is wrong with the file) when it cannot be used.
	static std::unique_ptr<SAA713xSimTrace> Open(const std::string& path, const struct stat* avoid,
												 std::string* reason);
	// Takes over an open descriptor that writes to name.
	SAA713xSimTrace(int fd, const std::string& name);
	SAA713xSimTrace(const SAA713xSimTrace&) = delete;
	SAA713xSimTrace& operator=(const SAA713xSimTrace&) = delete;
	~SAA713xSimTrace();

	// Writes the line and its end in one write. The first write that fails is reported once
	// as "SAA713X_SIM_TRACE: cannot write NAME (REASON)", the file is left ending with the
	// last whole line, and the lines after it are dropped.
	void WriteLine(const std::string& line);

private:
	// Reports the failed write once and takes back the written bytes of the cut line.
	void Fail(const char* reason, size_t written);

	std::mutex fLock; // cards on several threads may share one writer
	int fFD;
	std::string fName;
	bool fFailed;
};

#endif // SIM_TRACE_H
