// A fake PCI sysfs tree in a temporary folder.
#include "tests/shared_helpers/FakeSysfsTree.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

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


// A card's configuration space as the kernel's config file shows it (taken from a Linux guest
// whose PCI device is the simulated chip): the header with the ids, the command and status
// words, the class, the base registers and the capability list, whose one entry is the
// power-management capability at 0x40 with the card in D0. Registers the card lacks read 0.
const uint16 kConfigCommand = 0x0107;            // I/O, memory, bus master, SERR enabled
const uint16 kConfigStatus = 0x0010;             // a capability list is present
const uint8 kConfigClass[] = {0x00, 0x80, 0x04}; // interface, other multimedia, multimedia
const uint32 kConfigBars = 0x10;
const int kConfigBarCount = 6;
const uint8 kConfigCapabilities = 0x40;
const uint8 kConfigInterruptLine = 0x0A;
const uint16 kPMCapabilities = 0x0602; // version 2, D1 and D2
// Resource flags of the kernel and the low bits of a base register they stand for.
const uint64 kResourceIO = 0x00000100;
const uint64 kResourcePrefetch = 0x00002000;
const uint64 kResourceMem64 = 0x00100000;


void
Put(std::string* config, size_t offset, uint32 value, size_t bytes)
{
	for (size_t i = 0; i < bytes && offset + i < config->size(); i++)
		(*config)[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}


std::string
ConfigSpace(const fake_device& device)
{
	std::string config(device.config_size, '\0');
	Put(&config, 0x00, device.vendor, 2);
	Put(&config, 0x02, device.device, 2);
	Put(&config, 0x04, kConfigCommand, 2);
	Put(&config, 0x06, kConfigStatus, 2);
	Put(&config, 0x08, device.revision, 1);
	for (size_t i = 0; i < sizeof(kConfigClass); i++)
		Put(&config, 0x09 + i, kConfigClass[i], 1);
	for (int i = 0; i < kConfigBarCount && i < static_cast<int>(device.bars.size()); i++) {
		const fake_bar& bar = device.bars[i];
		if (bar.size == 0)
			continue;
		uint32 low = (bar.flags & kResourceIO) != 0 ? 0x1 : 0x0;
		low |= (bar.flags & kResourceMem64) != 0 ? 0x4 : 0x0;
		low |= (bar.flags & kResourcePrefetch) != 0 ? 0x8 : 0x0;
		Put(&config, kConfigBars + 4 * i, static_cast<uint32>(bar.start) | low, 4);
	}
	Put(&config, 0x2C, device.subsystem_vendor, 2);
	Put(&config, 0x2E, device.subsystem_device, 2);
	Put(&config, 0x34, kConfigCapabilities, 1);
	Put(&config, 0x3C, kConfigInterruptLine, 1);
	Put(&config, 0x3D, 1, 1);                   // INTA
	Put(&config, kConfigCapabilities, 0x01, 1); // power management, the last capability
	Put(&config, kConfigCapabilities + 2, kPMCapabilities, 2);
	return config;
}


std::string
IdText(uint32 value, int digits)
{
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
	char root[] = "/tmp/fake-sysfs-XXXXXX";
	EXPECT_NE(mkdtemp(root), nullptr);
	chmod(root, kFolderMode);
	fRoot = root;
}


FakeSysfsTree::~FakeSysfsTree()
{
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
		if (i >= static_cast<int>(device.bars.size()) || device.bars[i].size == 0) {
			resource += ResourceLine(0, 0, 0);
			continue;
		}
		const fake_bar& bar = device.bars[i];
		resource += ResourceLine(bar.start, bar.start + bar.size - 1, bar.flags);
		std::string file = "resource" + std::to_string(i);
		WriteFile(device.name, file, std::string());
		ResizeFile(device.name, file, bar.size);
		chmod(PathOf(device.name, file).c_str(), kResourceFileMode);
	}
	WriteFile(device.name, "resource", resource);

	WriteFile(device.name, "config", ConfigSpace(device));
	// The kernel's own record of the power state: "unknown" until it powers the card itself
	// (enabling it, binding a driver that does), whatever a program wrote into the
	// configuration.
	WriteFile(device.name, "power_state", "unknown\n");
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
	remove(path.c_str());
	ASSERT_EQ(mkfifo(path.c_str(), kFIFOMode), 0) << path;
}


HangGuard::HangGuard()
{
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
	bytes.resize(done > 0 ? static_cast<size_t>(done) : 0);
	return bytes;
}
