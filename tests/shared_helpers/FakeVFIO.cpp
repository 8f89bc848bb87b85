// A fake kernel behind the VFIO calls, on a FakeSysfsTree.
#include "tests/shared_helpers/FakeVFIO.h"

#include <fcntl.h>
#include <linux/vfio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

namespace {

// vfio-pci's layout of a device's regions in its descriptor: the region index above bit 40.
const int kRegionShift = 40;
// The low 40 bits of an offset are the place inside a region and the bits above them its index:
// 0x70000000004 is byte 4 of region 7.
const uint64 kRegionMask = (1ULL << kRegionShift) - 1;
const uint64 kConfigRegionSize = 256;
// Numbers from here on are keys of fOpen, not descriptors of the process. The real ones are the
// config and resource0 members of a DEVICE entry.
const int kFirstFD = 1000;
const uint64 kPageSize = 4096;
// The kernel's flag of a memory range in a resource line (IORESOURCE_MEM).
const uint64 kMemoryResource = 0x200;


std::string
Hex(uint64 value)
{
	char text[24];
	snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(value));
	return text;
}


// A request's argument is an address passed as an integer. Nothing checks it here, so the caller
// must pass the address of a live block of the type the request expects.
template <typename Block>
Block*
BlockOf(unsigned long argument)
{
	return reinterpret_cast<Block*>(static_cast<uintptr_t>(argument));
}

} // namespace


FakeVFIO::FakeVFIO(FakeSysfsTree& tree) : fTree(tree), fType1(true), fNextFD(kFirstFD) {}


// Only DEVICE entries own real files. Containers and groups exist in the map alone, so there is
// nothing to close for them.
FakeVFIO::~FakeVFIO()
{
	for (auto& open : fOpen) {
		if (open.second.kind == DEVICE) {
			close(open.second.config);
			close(open.second.resource0);
		}
	}
}


// The device's folder must exist already, so AddDevice comes first. The links need no target,
// since symlink stores just the text. A failed assertion returns before the device is registered,
// and its group then stays unknown to Open.
void
FakeVFIO::Bind(const fake_device& device, const std::string& group, bool mappable)
{
	ASSERT_EQ(
		symlink("../../../bus/pci/drivers/vfio-pci", fTree.PathOf(device.name, "driver").c_str()),
		0);
	ASSERT_EQ(symlink(("../../../kernel/iommu_groups/" + group).c_str(),
					  fTree.PathOf(device.name, "iommu_group").c_str()),
			  0);
	// A device without base registers gets size 0, which makes its BAR0 region report no size and
	// no flags.
	fake_bar bar = device.bars.empty() ? fake_bar{0, 0, 0} : device.bars[0];
	// vfio-pci maps memory ranges only, never an I/O range.
	bool memory = (bar.flags & kMemoryResource) != 0;
	fDevices[device.name] = bound_device{group, bar.start, bar.size, mappable && memory};
}


// #pragma mark - Descriptors


int
FakeVFIO::Open(const char* path, int)
{
	std::string file = path;
	std::string folder = std::string(kFakeVFIOFolder) + "/";
	if (file == folder + "vfio") {
		fLog.push_back("open " + file);
		return Add(descriptor{CONTAINER, "", -1, false, -1, -1});
	}
	// A path outside the folder leaves group empty, and no device bound under a named group
	// matches that.
	std::string group = file.substr(0, folder.size()) == folder ? file.substr(folder.size()) : "";
	bool known = false;
	for (const auto& device : fDevices)
		known = known || device.second.group == group;
	if (!known)
		return Fail(ENOENT, "open " + file);
	// Checked after ENOENT and before EBUSY, so an error chosen with FailGroupOpen shows only for
	// a group some device is bound in, and hides whether the group is held.
	if (fGroupErrors.count(group) != 0)
		return Fail(fGroupErrors[group], "open " + file);
	// The kernel lets one process at a time open a group, and a device's descriptor holds
	// its group open.
	if (GroupHeld(group))
		return Fail(EBUSY, "open " + file);
	fLog.push_back("open " + file);
	return Add(descriptor{GROUP, group, -1, false, -1, -1});
}


int
FakeVFIO::Close(int fd)
{
	auto found = fOpen.find(fd);
	if (found == fOpen.end())
		return Fail(EBADF, "close ?");
	const descriptor& entry = found->second;
	if (entry.kind == DEVICE) {
		close(entry.config);
		close(entry.resource0);
	}
	fLog.push_back(std::string("close ") +
				   (entry.kind == CONTAINER ? "container"
					: entry.kind == GROUP   ? "group "
											: "") +
				   entry.name);
	// Erased last, because entry refers into the map element that this destroys and the log line
	// above still reads its name.
	fOpen.erase(found);
	return 0;
}


int
FakeVFIO::Add(const descriptor& entry)
{
	// Numbers are not reused, so a call on a closed descriptor fails with EBADF instead of
	// reaching a newer one.
	int fd = fNextFD++;
	fOpen[fd] = entry;
	return fd;
}


// A device's entry counts for its group, so the group stays busy after its own descriptor is
// closed, until the device is closed too. The lookup with at() finds the device, as DEVICE entries
// are made only for bound ones.
bool
FakeVFIO::GroupHeld(const std::string& group) const
{
	for (const auto& open : fOpen) {
		const descriptor& entry = open.second;
		if ((entry.kind == GROUP && entry.name == group) ||
			(entry.kind == DEVICE && fDevices.at(entry.name).group == group))
			return true;
	}
	return false;
}


int
FakeVFIO::Fail(int error, const std::string& line)
{
	// Logging comes before errno is set, because building the text may change errno. The -1 lets
	// callers return the failure directly.
	fLog.push_back(line + " -> " + strerror(error));
	errno = error;
	return -1;
}


// #pragma mark - Requests


int
FakeVFIO::Control(int fd, unsigned long request, unsigned long argument)
{
	auto found = fOpen.find(fd);
	if (found == fOpen.end())
		return Fail(EBADF, "ioctl on a closed descriptor");
	// The reference stays valid when a request adds a descriptor, since inserting into a std::map
	// moves no elements. The cases below log the request first and call Fail with an empty text,
	// so a refused request leaves two lines, the second starting with " -> ".
	descriptor& entry = found->second;

	switch (request) {
	case VFIO_GET_API_VERSION:
		fLog.push_back("VFIO_GET_API_VERSION");
		return entry.kind == CONTAINER ? VFIO_API_VERSION : Fail(ENOTTY, "");
	case VFIO_CHECK_EXTENSION:
		fLog.push_back("VFIO_CHECK_EXTENSION " + std::to_string(argument));
		// The argument is the extension's number here, not an address, and a missing extension is
		// answered with 0 rather than an error.
		return argument == VFIO_TYPE1_IOMMU && fType1 ? 1 : 0;
	case VFIO_GROUP_GET_STATUS: {
		fLog.push_back("VFIO_GROUP_GET_STATUS " + entry.name);
		vfio_group_status* status = BlockOf<vfio_group_status>(argument);
		// The caller fills in argsz before the call; a smaller block is refused before anything is
		// written to it.
		if (entry.kind != GROUP || status->argsz < sizeof(*status))
			return Fail(EINVAL, "");
		// A group is viable unless SetViable said otherwise. The count comes first because
		// operator[] would add a missing group as not viable.
		bool viable = fViable.count(entry.name) == 0 || fViable[entry.name];
		status->flags = (viable ? VFIO_GROUP_FLAGS_VIABLE : 0) |
						(entry.container >= 0 ? VFIO_GROUP_FLAGS_CONTAINER_SET : 0);
		return 0;
	}
	case VFIO_GROUP_SET_CONTAINER: {
		fLog.push_back("VFIO_GROUP_SET_CONTAINER " + entry.name);
		int container = *BlockOf<int>(argument);
		// The count is tested before fOpen[container], which would otherwise insert an entry for
		// an unknown number and raise OpenCount.
		if (entry.kind != GROUP || entry.container >= 0 || fOpen.count(container) == 0 ||
			fOpen[container].kind != CONTAINER)
			return Fail(EINVAL, "");
		entry.container = container;
		return 0;
	}
	case VFIO_SET_IOMMU: {
		fLog.push_back("VFIO_SET_IOMMU " + std::to_string(argument));
		// The kernel sets a container's IOMMU once, and only with a group in it.
		bool hasGroup = false;
		// The link between the two is kept in the group's entry only, so the container finds its
		// groups by searching the open descriptors.
		for (const auto& open : fOpen)
			hasGroup = hasGroup || (open.second.kind == GROUP && open.second.container == fd);
		if (entry.kind != CONTAINER || !hasGroup || entry.iommuSet || argument != VFIO_TYPE1_IOMMU)
			return Fail(EINVAL, "");
		entry.iommuSet = true;
		return 0;
	}
	case VFIO_GROUP_GET_DEVICE_FD: {
		std::string name = BlockOf<const char>(argument);
		fLog.push_back("VFIO_GROUP_GET_DEVICE_FD " + name);
		auto device = fDevices.find(name);
		// The kernel opens a device only in a container whose IOMMU is set.
		if (entry.kind != GROUP || entry.container < 0 || !fOpen[entry.container].iommuSet ||
			device == fDevices.end() || device->second.group != entry.name)
			return Fail(EINVAL, "");
		// Each device descriptor has its own pair of real files. AddDevice makes no resource0 for
		// an unused BAR0, so that member is then -1; the size of 0 keeps Locate from choosing it
		// for any access of a byte or more.
		int config = open(fTree.PathOf(name, "config").c_str(), O_RDWR | O_CLOEXEC);
		int resource0 = open(fTree.PathOf(name, "resource0").c_str(), O_RDWR | O_CLOEXEC);
		return Add(descriptor{DEVICE, name, -1, false, config, resource0});
	}
	default:
		return DeviceControl(entry, request, argument);
	}
}


int
FakeVFIO::DeviceControl(const descriptor& entry, unsigned long request, unsigned long argument)
{
	if (request != VFIO_DEVICE_GET_REGION_INFO || entry.kind != DEVICE)
		return Fail(ENOTTY, "ioctl " + Hex(request));
	vfio_region_info* region = BlockOf<vfio_region_info>(argument);
	fLog.push_back("VFIO_DEVICE_GET_REGION_INFO " + std::to_string(region->index));
	if (region->argsz < sizeof(*region))
		return Fail(EINVAL, "");

	const bound_device& device = fDevices[entry.name];
	// The offset is filled in for any index, and a region not handled below succeeds with size 0
	// and no flags, which tells the caller that it is absent.
	region->offset = static_cast<uint64>(region->index) << kRegionShift;
	region->flags = 0;
	region->size = 0;
	if (region->index == VFIO_PCI_CONFIG_REGION_INDEX) {
		region->size = kConfigRegionSize;
		region->flags = VFIO_REGION_INFO_FLAG_READ | VFIO_REGION_INFO_FLAG_WRITE;
	} else if (region->index == VFIO_PCI_BAR0_REGION_INDEX && device.barSize != 0) {
		region->size = device.barSize;
		region->flags = VFIO_REGION_INFO_FLAG_READ | VFIO_REGION_INFO_FLAG_WRITE;
		// A register at 0xF7A00800 starts 0x800 into its page, so it gets no mmap flag and is
		// reached with ReadAt and WriteAt alone.
		if (device.mappable && device.barStart % kPageSize == 0)
			region->flags |= VFIO_REGION_INFO_FLAG_MMAP;
	}
	return 0;
}


// Turns a device descriptor and a region offset into a real file and the offset in it. It logs
// nothing itself; ReadAt and WriteAt log the region text, which is set on success only.
int
FakeVFIO::Locate(int fd, size_t size, off_t offset, off_t* fileOffset, std::string* region)
{
	auto found = fOpen.find(fd);
	if (found == fOpen.end() || found->second.kind != DEVICE) {
		errno = EBADF;
		return -1;
	}
	const bound_device& device = fDevices[found->second.name];
	uint64 index = static_cast<uint64>(offset) >> kRegionShift;
	uint64 inRegion = static_cast<uint64>(offset) & kRegionMask;
	*fileOffset = static_cast<off_t>(inRegion);
	// The whole access must fit: 4 bytes at 0xFC end at 256 and pass, 4 bytes at 0xFE end at 258
	// and are refused, not shortened.
	if (index == VFIO_PCI_CONFIG_REGION_INDEX && inRegion + size <= kConfigRegionSize) {
		*region = "config " + Hex(inRegion);
		return found->second.config;
	}
	// The log names the offset in the region, not in the file: with a register 0x800 into its
	// page, offset 0x10 is logged as "bar0 0x10" and goes to file offset 0x810.
	if (index == VFIO_PCI_BAR0_REGION_INDEX && inRegion + size <= device.barSize) {
		// The tree's resource0 file counts from the page that holds the register.
		*fileOffset += static_cast<off_t>(device.barStart % kPageSize);
		*region = "bar0 " + Hex(inRegion);
		return found->second.resource0;
	}
	errno = EINVAL;
	return -1;
}


ssize_t
FakeVFIO::ReadAt(int fd, void* buffer, size_t size, off_t offset)
{
	off_t fileOffset;
	std::string region;
	int file = Locate(fd, size, offset, &fileOffset, &region);
	if (file < 0)
		return Fail(errno, "pread " + Hex(offset));
	fLog.push_back("pread " + region + " " + std::to_string(size));
	return pread(file, buffer, size, fileOffset);
}


ssize_t
FakeVFIO::WriteAt(int fd, const void* buffer, size_t size, off_t offset)
{
	off_t fileOffset;
	std::string region;
	int file = Locate(fd, size, offset, &fileOffset, &region);
	if (file < 0)
		return Fail(errno, "pwrite " + Hex(offset));
	fLog.push_back("pwrite " + region + " " + std::to_string(size));
	return pwrite(file, buffer, size, fileOffset);
}


void*
FakeVFIO::Map(size_t length, int protection, int fd, off_t offset)
{
	auto found = fOpen.find(fd);
	uint64 index = static_cast<uint64>(offset) >> kRegionShift;
	std::string line = "mmap " + Hex(offset) + " " + Hex(length);
	if (found == fOpen.end() || found->second.kind != DEVICE ||
		index != VFIO_PCI_BAR0_REGION_INDEX) {
		// Fail sets errno and logs, but its -1 is an int, so mmap's own failure value is returned
		// separately.
		Fail(EINVAL, line);
		return MAP_FAILED;
	}
	// vfio-pci maps whole pages from a page of the region, no further than the page that
	// holds the register's last byte.
	const bound_device& device = fDevices[found->second.name];
	uint64 inRegion = static_cast<uint64>(offset) & kRegionMask;
	// Rounds the size up to whole pages: 0x800 bytes give 4096, 0x1001 bytes give 8192.
	uint64 pages = (device.barSize + kPageSize - 1) / kPageSize * kPageSize;
	if (!device.mappable || device.barStart % kPageSize != 0 || inRegion % kPageSize != 0 ||
		inRegion + length > pages) {
		Fail(EINVAL, line);
		return MAP_FAILED;
	}
	fLog.push_back(line);
	// MAP_SHARED carries stores through to the resource0 file, where a test can read them. The
	// region offset serves as the file offset unchanged, because the register was found to start
	// on a page.
	return mmap(nullptr, length, protection, MAP_SHARED, found->second.resource0,
				static_cast<off_t>(inRegion));
}


// Mappings are not recorded in fOpen, so OpenCount does not show one that was left behind; only
// the log does.
int
FakeVFIO::Unmap(void* address, size_t length)
{
	fLog.push_back("munmap " + Hex(length));
	return munmap(address, length);
}
