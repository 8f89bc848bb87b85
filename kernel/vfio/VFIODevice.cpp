// A PCI device reached through VFIO with the type-1 IOMMU.
#include "kernel/vfio/VFIODevice.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "kernel/access/PCIAccess.h"
#include "platform/FormattedText.h"

namespace {

// Reaches a PCI device through three descriptors, taken in the order container, group, device.
// OpenGroup stops once the group is known to be viable, so a caller can test access without
// opening the device; OpenDevice then joins group and container and opens it, while OpenDeviceIn
// borrows a group that another object has already joined. Both end in OpenDeviceOf, which fills
// fConfig, whose size and offset ReadConfig and WriteConfig depend on. A failed step leaves
// earlier descriptors open until the destructor closes them, and its vfio_failure can be put into
// words by ExplainVFIOFailure.
const uint32 kConfigAccessMax = 4;

const char* const kNoGroupText = "the card is bound to vfio-pci, but the kernel gives it no IOMMU "
								 "group, so VFIO cannot reach it";
const char* const kGroupOwnerText = "opening %s, the card's VFIO group, needs root or its owner; "
									"give it to this user: %schown $USER %s (until the next "
									"boot; a udev rule makes it last, see saa713x-list(8))";
const char* const kGroupBusyWay = "through VFIO (%s is open)";
const char* const kNotViableText =
	"VFIO group %s is not viable: a device in /sys/kernel/iommu_groups/%s/devices is bound to "
	"another driver; bind it to vfio-pci too or unbind it (a bridge may keep its driver, and "
	"vfio-pci takes no bridge)";
const char* const kStepFailedText = "reaching the card through VFIO failed at %s: %s";


unsigned long
BlockArgument(const void* block)
{
	// An ioctl's third argument is an integer, so a pointer travels as one. Only the address is
	// passed: the block must stay alive until the call returns.
	return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(block));
}

} // namespace


const char*
VFIOStepName(vfio_step step)
{
	switch (step) {
	case VFIO_STEP_NONE:
		return "nothing";
	case VFIO_STEP_NO_GROUP:
		return "its iommu_group link";
	case VFIO_STEP_OPEN_CONTAINER:
		return "opening the VFIO container";
	case VFIO_STEP_API_VERSION:
		return "VFIO_GET_API_VERSION";
	case VFIO_STEP_TYPE1:
		return "VFIO_CHECK_EXTENSION(VFIO_TYPE1_IOMMU)";
	case VFIO_STEP_OPEN_GROUP:
		return "opening the VFIO group";
	case VFIO_STEP_GROUP_STATUS:
	// Both steps are judged from the answer to the same request, so they share its name.
	case VFIO_STEP_NOT_VIABLE:
		return "VFIO_GROUP_GET_STATUS";
	case VFIO_STEP_SET_CONTAINER:
		return "VFIO_GROUP_SET_CONTAINER";
	case VFIO_STEP_SET_IOMMU:
		return "VFIO_SET_IOMMU";
	case VFIO_STEP_DEVICE:
		return "VFIO_GROUP_GET_DEVICE_FD";
	case VFIO_STEP_CONFIG_REGION:
		return "VFIO_DEVICE_GET_REGION_INFO";
	}
	// Reached only by a value outside the enumeration. Having no default case lets a compiler warn
	// when a new step lacks a name.
	return "?";
}


std::string
ExplainVFIOFailure(const vfio_failure& failure, const std::string& folder, const std::string& group)
{
	std::string path = folder + "/" + group;
	switch (failure.step) {
	case VFIO_STEP_NO_GROUP:
		return kNoGroupText;
	case VFIO_STEP_OPEN_GROUP:
		// Only a refusal of permission gets the ownership advice. The path appears twice in it, as
		// the file that failed to open and as the argument of chown.
		if (failure.error == EACCES || failure.error == EPERM)
			return FormattedText(kGroupOwnerText, path.c_str(), RootCommandPrefix(), path.c_str());
		// The kernel lets a group be opened once at a time, so EBUSY means that some open
		// descriptor already holds it.
		if (failure.error == EBUSY)
			return HeldAdvice(nullptr, FormattedText(kGroupBusyWay, path.c_str()));
		break;
	case VFIO_STEP_NOT_VIABLE:
		return FormattedText(kNotViableText, group.c_str(), group.c_str());
	default:
		break;
	}
	return FormattedText(kStepFailedText, VFIOStepName(failure.step), strerror(failure.error));
}


// #pragma mark - Opening


VFIODevice::VFIODevice(VFIOCalls& calls) : fCalls(calls), fContainer(-1), fGroup(-1), fDevice(-1)
{
	memset(&fConfig, 0, sizeof(fConfig));
}


// The device first: the group cannot leave its container while the device is open.
VFIODevice::~VFIODevice()
{
	// A descriptor of -1 was never opened. Skipping negative values lets one loop serve a complete
	// opening, one that stopped halfway, and a device opened through another object's group, which
	// has only fDevice to close.
	for (int fd : {fDevice, fGroup, fContainer}) {
		if (fd >= 0)
			fCalls.Close(fd);
	}
}


vfio_failure
VFIODevice::OpenGroup(const std::string& folder, const std::string& group)
{
	// With an empty name the group's path below would be the folder itself, so this stops before
	// anything is opened.
	if (group.empty())
		return Failed(VFIO_STEP_NO_GROUP, ENODEV);

	fContainer = fCalls.Open((folder + "/vfio").c_str(), O_RDWR | O_CLOEXEC);
	if (fContainer < 0)
		return Failed(VFIO_STEP_OPEN_CONTAINER, errno);
	// A differing version is an answer rather than a failed call, so errno may say nothing about
	// it and a fixed code is reported. The extension check below does the same, since 0 there
	// means "not supported".
	if (fCalls.Control(fContainer, VFIO_GET_API_VERSION, 0) != VFIO_API_VERSION)
		return Failed(VFIO_STEP_API_VERSION, EPROTONOSUPPORT);
	if (fCalls.Control(fContainer, VFIO_CHECK_EXTENSION, VFIO_TYPE1_IOMMU) <= 0)
		return Failed(VFIO_STEP_TYPE1, ENOTSUP);

	fGroup = fCalls.Open((folder + "/" + group).c_str(), O_RDWR | O_CLOEXEC);
	if (fGroup < 0)
		return Failed(VFIO_STEP_OPEN_GROUP, errno);
	vfio_group_status status;
	memset(&status, 0, sizeof(status));
	// The kernel reads argsz to learn how much of the block the caller provides, and refuses one
	// that is too small.
	status.argsz = sizeof(status);
	if (fCalls.Control(fGroup, VFIO_GROUP_GET_STATUS, BlockArgument(&status)) != 0)
		return Failed(VFIO_STEP_GROUP_STATUS, errno);
	// The request itself succeeded here, so EBUSY is supplied by hand to go with the step.
	if ((status.flags & VFIO_GROUP_FLAGS_VIABLE) == 0)
		return Failed(VFIO_STEP_NOT_VIABLE, EBUSY);
	return Failed(VFIO_STEP_NONE, 0);
}


vfio_failure
VFIODevice::OpenDevice(const std::string& address)
{
	// The request takes a pointer to the container's descriptor, not its value. The order is
	// fixed: a container accepts an IOMMU type only once it has a group, and the group gives out
	// device descriptors only after that.
	if (fCalls.Control(fGroup, VFIO_GROUP_SET_CONTAINER, BlockArgument(&fContainer)) != 0)
		return Failed(VFIO_STEP_SET_CONTAINER, errno);
	if (fCalls.Control(fContainer, VFIO_SET_IOMMU, VFIO_TYPE1_IOMMU) != 0)
		return Failed(VFIO_STEP_SET_IOMMU, errno);
	return OpenDeviceOf(fGroup, address);
}


vfio_failure
VFIODevice::OpenDeviceIn(const VFIODevice& holder, const std::string& address)
{
	// Our own fGroup stays -1, so HoldsGroup answers false and the destructor leaves the borrowed
	// group to holder.
	return OpenDeviceOf(holder.fGroup, address);
}


vfio_failure
VFIODevice::OpenDeviceOf(int group, const std::string& address)
{
	// The result is the new descriptor itself. If the region request below fails, fDevice remains
	// open and is closed by the destructor.
	fDevice = fCalls.Control(group, VFIO_GROUP_GET_DEVICE_FD, BlockArgument(address.c_str()));
	if (fDevice < 0)
		return Failed(VFIO_STEP_DEVICE, errno);
	fConfig.argsz = sizeof(fConfig);
	fConfig.index = VFIO_PCI_CONFIG_REGION_INDEX;
	if (fCalls.Control(fDevice, VFIO_DEVICE_GET_REGION_INFO, BlockArgument(&fConfig)) != 0)
		return Failed(VFIO_STEP_CONFIG_REGION, errno);
	return Failed(VFIO_STEP_NONE, 0);
}


vfio_failure
VFIODevice::Failed(vfio_step step, int error) const
{
	// Also builds the successful result: VFIO_STEP_NONE with error 0.
	return vfio_failure{step, error};
}


// #pragma mark - Regions


int
VFIODevice::ReadConfig(uint32 offset, uint32 size, uint32* value)
{
	if (size > kConfigAccessMax || offset + size > fConfig.size)
		return EINVAL;
	uint8 bytes[kConfigAccessMax];
	// The configuration space is a stretch of the device's file that starts at fConfig.offset, so
	// offset is counted from there.
	ssize_t done = fCalls.ReadAt(fDevice, bytes, size, fConfig.offset + offset);
	if (done < 0)
		return errno;
	// A short transfer sets no errno, so it is reported as EIO and *value is left untouched.
	if (done != static_cast<ssize_t>(size))
		return EIO;

	// The highest byte goes in first. Bytes 0x31 0x11 with size 2 give 0x11, then 0x1131. The
	// index is signed so that the loop can end below 0.
	uint32 result = 0;
	for (int i = size - 1; i >= 0; i--)
		result = (result << 8) | bytes[i];
	*value = result;
	return 0;
}


int
VFIODevice::WriteConfig(uint32 offset, uint32 size, uint32 value)
{
	if (size > kConfigAccessMax || offset + size > fConfig.size)
		return EINVAL;
	uint8 bytes[kConfigAccessMax];
	// The lowest byte goes first: 0x1234 with size 2 becomes 0x34 0x12. Bits above size bytes are
	// dropped.
	for (uint32 i = 0; i < size; i++)
		bytes[i] = static_cast<uint8>(value >> (8 * i));
	ssize_t done = fCalls.WriteAt(fDevice, bytes, size, fConfig.offset + offset);
	if (done < 0)
		return errno;
	return done == static_cast<ssize_t>(size) ? 0 : EIO;
}


int
VFIODevice::BaseRegisterRegion(int index, vfio_region_info* region)
{
	memset(region, 0, sizeof(*region));
	region->argsz = sizeof(*region);
	// The base registers' regions are numbered consecutively, so index 2 asks for BAR2. The caller
	// keeps index within 0 to 5. A register the device lacks is no error: vfio-pci reports a
	// region of size 0.
	region->index = VFIO_PCI_BAR0_REGION_INDEX + index;
	if (fCalls.Control(fDevice, VFIO_DEVICE_GET_REGION_INFO, BlockArgument(region)) != 0)
		return errno;
	return 0;
}
