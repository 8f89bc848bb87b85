// The cards reached through VFIO.
#include "kernel/vfio/VFIOCards.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kernel/RequestContract.h"
#include "platform/FormattedText.h"
#include "platform/KernelKit.h"
#include "platform/RegisterAccess.h"

namespace {

// A register window that the region cannot map: each access is a read or a write of the
// region at the access's offset. Bytes of the window outside the region read as all ones, as a
// PCI read that no device answers, and writes to them go nowhere.
class RegionModel : public RegisterModel {
public:
	// windowStart is the region offset of the window's first byte (negative where the window
	// starts in the page before the register).
	RegionModel(VFIOCalls& calls, int fd, const vfio_region_info& region, volatile void* window,
				int64 windowStart)
		: fCalls(calls), fFD(fd), fRegionOffset(region.offset), fRegionSize(region.size),
		  fWindow(static_cast<volatile uint8*>(window)), fWindowStart(windowStart)
	{}

	uint32
	ReadRegister(volatile void* address, int width) override
	{
		uint32 size = width / 8;
		uint8 bytes[4];
		off_t offset;
		if (!Locate(address, size, &offset) ||
			fCalls.ReadAt(fFD, bytes, size, offset) != static_cast<ssize_t>(size))
			return width == 8 ? 0xFF : 0xFFFFFFFF;
		uint32 value = 0;
		for (int i = size - 1; i >= 0; i--)
			value = (value << 8) | bytes[i];
		return value;
	}

	void
	WriteRegister(volatile void* address, int width, uint32 value) override
	{
		uint32 size = width / 8;
		off_t offset;
		if (!Locate(address, size, &offset))
			return;
		uint8 bytes[4];
		for (uint32 i = 0; i < size; i++)
			bytes[i] = static_cast<uint8>(value >> (8 * i));
		fCalls.WriteAt(fFD, bytes, size, offset);
	}

private:
	bool
	Locate(volatile void* address, uint32 size, off_t* offset) const
	{
		int64 inRegion = fWindowStart + (static_cast<volatile uint8*>(address) - fWindow);
		if (inRegion < 0 || static_cast<uint64>(inRegion) + size > fRegionSize)
			return false;
		*offset = static_cast<off_t>(fRegionOffset + inRegion);
		return true;
	}

	VFIOCalls& fCalls;
	int fFD;
	uint64 fRegionOffset;
	uint64 fRegionSize;
	volatile uint8* fWindow;
	int64 fWindowStart;
};

} // namespace


VFIOCards::VFIOCards(const std::string& root, VFIOCalls& calls, const std::string& folder)
	: fRoot(root), fCalls(calls), fFolder(folder)
{}


VFIOCards::~VFIOCards()
{
	while (!fWindows.empty())
		Unmap(fWindows.begin()->first);
}


status_t
VFIOCards::ReadConfig(const sysfs_device& device, uint32 offset, uint32 size, uint32* value)
{
	VFIODevice* vfio;
	status_t status = Reach(device, &vfio);
	if (status != B_OK)
		return status;
	int error = vfio->ReadConfig(offset, size, value);
	return error == 0 ? B_OK : StatusForErrno(error);
}


status_t
VFIOCards::WriteConfig(const sysfs_device& device, uint32 offset, uint32 size, uint32 value)
{
	VFIODevice* vfio;
	status_t status = Reach(device, &vfio);
	if (status != B_OK)
		return status;
	int error = vfio->WriteConfig(offset, size, value);
	return error == 0 ? B_OK : StatusForErrno(error);
}


status_t
VFIOCards::Map(const sysfs_device& device, int index, const sysfs_base_register& bar, uint64 start,
			   size_t length, int protection, void** address)
{
	VFIODevice* vfio;
	status_t status = Reach(device, &vfio);
	if (status != B_OK)
		return status;
	vfio_region_info region;
	int error = vfio->BaseRegisterRegion(index, &region);
	if (error != 0)
		return StatusForErrno(error);

	// The region starts at the register's own address; only whole pages of it can be mapped.
	int64 windowStart = static_cast<int64>(start) - static_cast<int64>(bar.address);
	if ((region.flags & VFIO_REGION_INFO_FLAG_MMAP) != 0 && windowStart >= 0 &&
		windowStart % B_PAGE_SIZE == 0) {
		void* mapped = fCalls.Map(length, protection, vfio->DeviceFD(),
								  static_cast<off_t>(region.offset + windowStart));
		if (mapped == MAP_FAILED)
			return StatusForErrno(errno);
		fWindows[mapped] = window{length, nullptr};
		*address = mapped;
		return B_OK;
	}

	void* reserved =
		mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
	if (reserved == MAP_FAILED)
		return StatusForErrno(errno);
	std::unique_ptr<RegisterModel> model(
		new RegionModel(fCalls, vfio->DeviceFD(), region, reserved, windowStart));
	attach_register_model(reserved, length, model.get());
	fWindows[reserved] = window{length, std::move(model)};
	*address = reserved;
	return B_OK;
}


bool
VFIOCards::Unmap(void* address)
{
	auto found = fWindows.find(address);
	if (found == fWindows.end())
		return false;
	if (found->second.model != nullptr) {
		detach_register_model(address);
		munmap(address, found->second.length);
	} else {
		fCalls.Unmap(address, found->second.length);
	}
	fWindows.erase(found);
	return true;
}


// Opens the card through VFIO at its first request, through the group where another card of
// it has opened the group already, and again after a failure, since what stood in the way
// (another program holding the group) may have gone; each new failure is explained once.
status_t
VFIOCards::Reach(const sysfs_device& device, VFIODevice** vfio)
{
	card& entry = fCards[device.name];
	if (entry.device != nullptr) {
		*vfio = entry.device.get();
		return B_OK;
	}

	std::string group = SysfsIOMMUGroup(fRoot, device);
	std::unique_ptr<VFIODevice> opened(new VFIODevice(fCalls));
	const VFIODevice* holder = GroupHolder(group);
	vfio_failure failure;
	if (holder != nullptr) {
		failure = opened->OpenDeviceIn(*holder, device.name);
	} else {
		failure = opened->OpenGroup(fFolder, group);
		if (failure.step == VFIO_STEP_NONE)
			failure = opened->OpenDevice(device.name);
	}
	if (failure.step == VFIO_STEP_NONE) {
		entry.group = group;
		entry.device = std::move(opened);
		*vfio = entry.device.get();
		return B_OK;
	}

	if (failure.step != entry.failure.step || failure.error != entry.failure.error)
		Explain(device, group, failure);
	entry.failure = failure;
	return StatusForErrno(failure.error);
}


const VFIODevice*
VFIOCards::GroupHolder(const std::string& group) const
{
	if (group.empty())
		return nullptr;
	for (const auto& entry : fCards) {
		if (entry.second.device != nullptr && entry.second.group == group &&
			entry.second.device->HoldsGroup())
			return entry.second.device.get();
	}
	return nullptr;
}


void
VFIOCards::Explain(const sysfs_device& device, const std::string& group,
				   const vfio_failure& failure) const
{
	// The group's name comes from a link of the tree: shown escaped, as saa713x-list shows it.
	fprintf(stderr, "saa713x: %s: %s\n", device.name.c_str(),
			ExplainVFIOFailure(failure, fFolder, EscapedText(group)).c_str());
}
