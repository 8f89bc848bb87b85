// A fake PCI sysfs tree in a temporary folder.
#include "FakeSysfsTree.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// Lays out PCI device folders under a fresh temporary root, so that code which reads sysfs can be
// pointed at that root. AddDevice must come first for a device: it makes the folder that the other
// file methods work in, and writes through WriteFile and ResizeFile itself. The failed checks in
// the void methods end only that method, so the calling test runs on. The root path in fRoot is
// the only state, and the destructor deletes everything below it.
const int kResourceLines = 13; // six base registers, the ROM and the bridge windows
const mode_t kFolderMode = 0755;
const mode_t kResourceFileMode = 0600; // register windows are root's only, as in sysfs
const mode_t kFIFOMode = 0666;
const unsigned kHangSeconds = 60;


int
RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
	return remove(path);
}


std::string
IdText(uint32 value, int digits)
{
	// The value is zero-padded to the given digits: 0x1 with two digits becomes "0x01" and a
	// newline.
	char text[16];
	snprintf(text, sizeof(text), "0x%0*x\n", digits, value);
	return text;
}

} // namespace


std::string
ResourceLine(uint64 start, uint64 end, uint64 flags)
{
	char line[64];
	snprintf(line, sizeof(line), "0x%016llx 0x%016llx 0x%016llx\n",
			 static_cast<unsigned long long>(start), static_cast<unsigned long long>(end),
			 static_cast<unsigned long long>(flags));
	return line;
}


FakeSysfsTree::FakeSysfsTree()
{
	// mkdtemp writes the unique name over the X's, so this has to be a writable array.
	char root[] = "/tmp/fake-sysfs-XXXXXX";
	EXPECT_NE(mkdtemp(root), nullptr);
	chmod(root, kFolderMode);
	fRoot = root;
}


FakeSysfsTree::~FakeSysfsTree()
{
	// FTW_DEPTH visits a folder's contents before the folder, which remove needs to find empty;
	// FTW_PHYS removes a symbolic link itself instead of following it.
	nftw(fRoot.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}


std::string
FakeSysfsTree::PathOf(const std::string& device, const std::string& file) const
{
	return fRoot + "/" + device + "/" + file;
}


void
FakeSysfsTree::AddDevice(const fake_device& device)
{
	ASSERT_EQ(mkdir((fRoot + "/" + device.name).c_str(), kFolderMode), 0) << device.name;
	WriteFile(device.name, "vendor", IdText(device.vendor, 4));
	WriteFile(device.name, "device", IdText(device.device, 4));
	WriteFile(device.name, "subsystem_vendor", IdText(device.subsystem_vendor, 4));
	WriteFile(device.name, "subsystem_device", IdText(device.subsystem_device, 4));
	WriteFile(device.name, "revision", IdText(device.revision, 2));

	std::string resource;
	for (int i = 0; i < kResourceLines; i++) {
		// An absent or empty register still takes a line of zeros, which keeps line i the record
		// of register i.
		if (i >= static_cast<int>(device.bars.size()) || device.bars[i].size == 0) {
			resource += ResourceLine(0, 0, 0);
			continue;
		}
		const fake_bar& bar = device.bars[i];
		// The end address is inclusive: start 0xF0001000 with size 0x400 ends at 0xF00013FF.
		resource += ResourceLine(bar.start, bar.start + bar.size - 1, bar.flags);
		std::string file = "resource" + std::to_string(i);
		// truncate needs an existing file, so an empty one is made first and then grown with zero
		// bytes.
		WriteFile(device.name, file, std::string());
		ResizeFile(device.name, file, bar.size);
		chmod(PathOf(device.name, file).c_str(), kResourceFileMode);
	}
	WriteFile(device.name, "resource", resource);

	// All bytes read 0xFF except the ids, stored low byte first: vendor 0x1131 and device 0x7134
	// give 31 11 34 71. A config_size below four cuts the ids short.
	std::string config(device.config_size, '\xFF');
	const uint8 ids[] = {static_cast<uint8>(device.vendor), static_cast<uint8>(device.vendor >> 8),
						 static_cast<uint8>(device.device), static_cast<uint8>(device.device >> 8)};
	config.replace(0, std::min(sizeof(ids), config.size()), reinterpret_cast<const char*>(ids),
				   std::min(sizeof(ids), config.size()));
	WriteFile(device.name, "config", config);
}


void
FakeSysfsTree::WriteFile(const std::string& device, const std::string& file,
						 const std::string& text)
{
	std::string path = PathOf(device, file);
	FILE* stream = fopen(path.c_str(), "wb");
	ASSERT_NE(stream, nullptr) << path;
	fwrite(text.data(), 1, text.size(), stream);
	fclose(stream);
}


void
FakeSysfsTree::RemoveFile(const std::string& device, const std::string& file)
{
	ASSERT_EQ(remove(PathOf(device, file).c_str()), 0);
}


void
FakeSysfsTree::ResizeFile(const std::string& device, const std::string& file, size_t size)
{
	ASSERT_EQ(truncate(PathOf(device, file).c_str(), static_cast<off_t>(size)), 0);
}


void
FakeSysfsTree::ReplaceWithFIFO(const std::string& device, const std::string& file)
{
	std::string path = PathOf(device, file);
	// mkfifo refuses an existing path; a file that is already absent does no harm here.
	remove(path.c_str());
	ASSERT_EQ(mkfifo(path.c_str(), kFIFOMode), 0) << path;
}


HangGuard::HangGuard()
{
	// A process has a single alarm, so a second guard restarts the countdown, and the first one
	// destroyed cancels it for both.
	alarm(kHangSeconds);
}


HangGuard::~HangGuard()
{
	alarm(0);
}


std::string
FakeSysfsTree::ReadFile(const std::string& device, const std::string& file, size_t offset,
						size_t length) const
{
	std::string bytes(length, '\0');
	int fd = open(PathOf(device, file).c_str(), O_RDONLY);
	if (fd < 0)
		return std::string();
	ssize_t done = pread(fd, &bytes[0], length, static_cast<off_t>(offset));
	close(fd);
	// A read past the end is cut to the bytes found, and a failed one gives an empty string, as a
	// file that cannot be opened does.
	bytes.resize(done > 0 ? static_cast<size_t>(done) : 0);
	return bytes;
}
