// A PCI device reached through Linux's VFIO interface with the type-1 IOMMU: the container, the
// device's group and the device itself, opened in the kernel's order, and the device's
// regions (its configuration space, its base registers) read and written through them. The
// sysfs stand-in reaches a card bound to vfio-pci this way; saa713x-list opens the group alone
// to see whether the user can.
#ifndef VFIO_DEVICE_H
#define VFIO_DEVICE_H

#include <linux/vfio.h>

#include <string>

#include "kernel/sysfs/SysfsDevices.h"
#include "kernel/vfio/VFIOCalls.h"
#include "platform/Types.h"

const char* const kDefaultVFIOFolder = "/dev/vfio";
const char* const kVFIODriver = "vfio-pci";

// The steps of reaching a device, in their order; a failure names the step that failed.
enum vfio_step {
	VFIO_STEP_NONE,           // nothing failed
	VFIO_STEP_NO_GROUP,       // the device has no IOMMU group: the kernel has no IOMMU for it
	VFIO_STEP_OPEN_CONTAINER, // opening FOLDER/vfio
	VFIO_STEP_API_VERSION,    // VFIO_GET_API_VERSION answers another version
	VFIO_STEP_TYPE1,          // VFIO_CHECK_EXTENSION: no type-1 IOMMU
	VFIO_STEP_OPEN_GROUP,     // opening FOLDER/GROUP
	VFIO_STEP_GROUP_STATUS,   // VFIO_GROUP_GET_STATUS
	VFIO_STEP_NOT_VIABLE,     // a device of the group is bound to another driver
	VFIO_STEP_SET_CONTAINER,  // VFIO_GROUP_SET_CONTAINER
	VFIO_STEP_SET_IOMMU,      // VFIO_SET_IOMMU
	VFIO_STEP_DEVICE,         // VFIO_GROUP_GET_DEVICE_FD
	VFIO_STEP_CONFIG_REGION,  // VFIO_DEVICE_GET_REGION_INFO of the configuration region
};

struct vfio_failure {
	vfio_step step;
	int error; // the errno value of the step
};

// What the step is, as a message names it ("VFIO_GROUP_SET_CONTAINER").
const char* VFIOStepName(vfio_step step);

// What stood in the way of reaching a card through VFIO and what to do, in a sentence without
// a line end; folder holds the VFIO device files, group is the card's IOMMU group.
std::string ExplainVFIOFailure(const vfio_failure& failure, const std::string& folder,
							   const std::string& group);

class VFIODevice {
public:
	explicit VFIODevice(VFIOCalls& calls);
	~VFIODevice();

	VFIODevice(const VFIODevice&) = delete;
	VFIODevice& operator=(const VFIODevice&) = delete;

	// Opens the container in folder and the group's file, and checks that the group is viable.
	vfio_failure OpenGroup(const std::string& folder, const std::string& group);
	// After OpenGroup: joins the group to the container with the type-1 IOMMU and opens the
	// device at address ("0000:03:05.0"), as far as its configuration region. Opening the
	// device resets it and vfio-pci sets its power state.
	vfio_failure OpenDevice(const std::string& address);
	// Opens the device at address through the group that holder has opened and joined to its
	// container: the kernel opens a group once, and devices of one group (conventional PCI
	// cards behind one bridge) share it. holder stays open while this device is.
	vfio_failure OpenDeviceIn(const VFIODevice& holder, const std::string& address);

	// size bytes of the configuration space at offset, little-endian; 0 or an errno value.
	int ReadConfig(uint32 offset, uint32 size, uint32* value);
	int WriteConfig(uint32 offset, uint32 size, uint32 value);

	// The region of base register index; 0 or an errno value.
	int BaseRegisterRegion(int index, vfio_region_info* region);

	VFIOCalls&
	Calls() const
	{
		return fCalls;
	}
	int
	DeviceFD() const
	{
		return fDevice;
	}
	// Whether this device opened its group itself (OpenGroup), rather than through another's.
	bool
	HoldsGroup() const
	{
		return fGroup >= 0;
	}

private:
	vfio_failure Failed(vfio_step step, int error) const;
	vfio_failure OpenDeviceOf(int group, const std::string& address);

	VFIOCalls& fCalls;
	int fContainer;
	int fGroup;
	int fDevice;
	vfio_region_info fConfig;
};

#endif // VFIO_DEVICE_H
