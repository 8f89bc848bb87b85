// A fake kernel behind the VFIO calls, for a FakeSysfsTree: a container, groups of the tree's
// devices bound to vfio-pci, and the devices' regions, whose bytes are the tree's own files
// (the configuration region is the config file, BAR0's region the resource0 file), so that a
// test reads what went through VFIO where the sysfs tests read what went through sysfs. Every
// call is written to a log, one line each, for the tests to compare.
#ifndef FAKE_VFIO_H
#define FAKE_VFIO_H

#include <map>
#include <string>
#include <vector>

#include "kernel/vfio/VFIOCalls.h"
#include "tests/shared_helpers/FakeSysfsTree.h"

const char* const kFakeVFIOFolder = "/dev/vfio";

class FakeVFIO : public VFIOCalls {
public:
	explicit FakeVFIO(FakeSysfsTree& tree);
	~FakeVFIO() override;

	// Binds the tree's device to vfio-pci (its driver and iommu_group links) in group; BAR0's
	// region allows mmap when mappable, a memory range and page-aligned, as vfio-pci does.
	void Bind(const fake_device& device, const std::string& group, bool mappable = true);

	// What can go wrong: opening the group fails with error, the group holds a device bound to
	// another driver, the container has no type-1 IOMMU.
	void
	FailGroupOpen(const std::string& group, int error)
	{
		fGroupErrors[group] = error;
	}
	void
	SetViable(const std::string& group, bool viable)
	{
		fViable[group] = viable;
	}
	void
	SetType1(bool present)
	{
		fType1 = present;
	}

	// The calls so far, one line each ("open /dev/vfio/5", "VFIO_GROUP_GET_STATUS 5"), and
	// forgetting them.
	const std::vector<std::string>&
	Log() const
	{
		return fLog;
	}
	void
	ClearLog()
	{
		fLog.clear();
	}
	// Descriptors open now.
	size_t
	OpenCount() const
	{
		return fOpen.size();
	}

	int Open(const char* path, int flags) override;
	int Close(int fd) override;
	int Control(int fd, unsigned long request, unsigned long argument) override;
	ssize_t ReadAt(int fd, void* buffer, size_t size, off_t offset) override;
	ssize_t WriteAt(int fd, const void* buffer, size_t size, off_t offset) override;
	void* Map(size_t length, int protection, int fd, off_t offset) override;
	int Unmap(void* address, size_t length) override;

private:
	enum fake_kind { CONTAINER, GROUP, DEVICE };

	struct bound_device {
		std::string group;
		uint64 barStart;
		uint64 barSize;
		bool mappable;
	};

	struct descriptor {
		fake_kind kind;
		std::string name; // the group or the device
		int container;    // a group's container, -1 before VFIO_GROUP_SET_CONTAINER
		bool iommuSet;    // a container's IOMMU, set by VFIO_SET_IOMMU
		int config;       // the device's config file
		int resource0;    // the device's resource0 file
	};

	int Add(const descriptor& entry);
	// Whether a descriptor of the group, or of a device of it, is open.
	bool GroupHeld(const std::string& group) const;
	int Fail(int error, const std::string& line);
	int DeviceControl(const descriptor& entry, unsigned long request, unsigned long argument);
	// The tree's file and its offset for size bytes of a device's regions at offset; -1 (with
	// errno) past a region's end.
	int Locate(int fd, size_t size, off_t offset, off_t* fileOffset, std::string* region);

	FakeSysfsTree& fTree;
	std::map<std::string, bound_device> fDevices;
	std::map<std::string, int> fGroupErrors;
	std::map<std::string, bool> fViable;
	bool fType1;
	std::map<int, descriptor> fOpen;
	int fNextFD;
	std::vector<std::string> fLog;
};

#endif // FAKE_VFIO_H
