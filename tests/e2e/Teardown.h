// What the simulated card's trace shows of a card being destroyed, for end-to-end tests that
// check a program tore the card down however it ended.
#ifndef TEARDOWN_H
#define TEARDOWN_H

#include <string>
#include <vector>

// The last lines of a card's life: the control registers back to 0, the window unmapped and
// the driver closed.
inline std::vector<std::string>
TeardownLines()
{
	return {"mmio write 0x1D0/8 0x00 REG_SPECIAL_MODE",
			"mmio write 0x2A8/32 0x00000000 REG_ENABLE_CTRL",
			"driver UNMAP_MEMORY SAA713x_Registers -> B_OK", "driver close"};
}


// The trace's last lines, as many as TeardownLines has, leaving out the sleeps between them.
inline std::vector<std::string>
LastLines(const std::vector<std::string>& trace)
{
	std::vector<std::string> last;
	size_t wanted = TeardownLines().size();
	for (auto line = trace.rbegin(); line != trace.rend() && last.size() < wanted; ++line) {
		if (line->rfind("snooze ", 0) != 0)
			last.insert(last.begin(), *line);
	}
	return last;
}

#endif // TEARDOWN_H
