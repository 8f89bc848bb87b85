// A fake PCI sysfs tree in a temporary folder: device folders with id files, a resource table,
// a config file and resourceN files, all regular files, so that the sysfs stand-in can be
// pointed at it.
#ifndef FAKE_SYSFS_TREE_H
#define FAKE_SYSFS_TREE_H

#include <string>
#include <vector>

#include "platform/Types.h"

// Resource flags of the kernel, as the resource file shows them.
const uint64 kFakeMemory32 = 0x00040200;
const uint64 kFakeMemory64Prefetchable = 0x0014220C;
const uint64 kFakeIO = 0x00040101;

struct fake_bar {
	uint64 start;
	uint64 size; // 0: unused
	uint64 flags;
};

struct fake_device {
	explicit fake_device(const std::string& deviceName = std::string()) : name(deviceName) {}

	std::string name; // "0000:01:05.0"
	uint16 vendor = 0x1131;
	uint16 device = 0x7134;
	uint16 subsystem_vendor = 0x1043;
	uint16 subsystem_device = 0x4843;
	uint8 revision = 0x01;
	std::vector<fake_bar> bars; // base registers 0, 1, ...; the rest unused
	size_t config_size = 256;   // bytes of the config file (a card's, in D0)
};

class FakeSysfsTree {
public:
	FakeSysfsTree();
	~FakeSysfsTree();
	FakeSysfsTree(const FakeSysfsTree&) = delete;
	FakeSysfsTree& operator=(const FakeSysfsTree&) = delete;

	const char*
	Root() const
	{
		return fRoot.c_str();
	}
	std::string PathOf(const std::string& device, const std::string& file) const;

	// Writes the device's folder: id files, resource, config, power_state, and a resourceN
	// file of the register's size for each used base register.
	void AddDevice(const fake_device& device);

	void WriteFile(const std::string& device, const std::string& file, const std::string& text);
	void RemoveFile(const std::string& device, const std::string& file);
	void ResizeFile(const std::string& device, const std::string& file, size_t size);
	// Puts a FIFO nobody writes to or reads from in place of the file, which would block an
	// ordinary open or read for ever.
	void ReplaceWithFIFO(const std::string& device, const std::string& file);
	// Bytes of a file from offset, as far as it has them.
	std::string ReadFile(const std::string& device, const std::string& file, size_t offset,
						 size_t length) const;

private:
	std::string fRoot;
};

// Ends the test process with SIGALRM when the test has not finished after a minute, so that
// a read that blocks fails the test instead of holding the run.
class HangGuard {
public:
	HangGuard();
	~HangGuard();
	HangGuard(const HangGuard&) = delete;
	HangGuard& operator=(const HangGuard&) = delete;
};

// One line of a resource file.
std::string ResourceLine(uint64 start, uint64 end, uint64 flags);

#endif // FAKE_SYSFS_TREE_H
