// The cards reached through VFIO (supported cards bound to vfio-pci), which share the groups
// that they are opened through. Its configuration is read and written through the device's
// configuration region, and its register window is BAR0's region, mapped where the region
// allows it and read and written through the region where it does not (the window is then a
// reserved range whose accesses a register model forwards to the region).
#ifndef VFIO_CARDS_H
#define VFIO_CARDS_H

#include <map>
#include <memory>
#include <string>

#include "kernel/sysfs/SysfsDevices.h"
#include "kernel/vfio/VFIOCalls.h"
#include "kernel/vfio/VFIODevice.h"
#include "platform/Types.h"

class RegisterModel;

class VFIOCards {
public:
	// root is the sysfs devices folder, folder the one holding the VFIO device files.
	VFIOCards(const std::string& root, VFIOCalls& calls, const std::string& folder);
	~VFIOCards();

	VFIOCards(const VFIOCards&) = delete;
	VFIOCards& operator=(const VFIOCards&) = delete;

	const std::string&
	Root() const
	{
		return fRoot;
	}
	const std::string&
	Folder() const
	{
		return fFolder;
	}
	VFIOCalls&
	Calls() const
	{
		return fCalls;
	}

	// The requests on a served card; the first opens it through VFIO, and a failure to open it
	// is explained once on the standard error stream and answered to every request after it.
	status_t ReadConfig(const sysfs_device& device, uint32 offset, uint32 size, uint32* value);
	status_t WriteConfig(const sysfs_device& device, uint32 offset, uint32 size, uint32 value);
	// Maps length bytes from start, a page-aligned address at or before the base register's
	// own (a register smaller than a page lies inside the page mapped).
	status_t Map(const sysfs_device& device, int index, const sysfs_base_register& bar,
				 uint64 start, size_t length, int protection, void** address);

	// Unmaps a window made by Map; false for an address that Map did not answer.
	bool Unmap(void* address);

private:
	struct card {
		vfio_failure failure = vfio_failure{VFIO_STEP_NONE, 0};
		std::string group;
		std::unique_ptr<VFIODevice> device;
	};

	struct window {
		size_t length;
		std::unique_ptr<RegisterModel> model; // null for a mapped region
	};

	status_t Reach(const sysfs_device& device, VFIODevice** vfio);
	// A card of group opened with the group itself, which the group's other cards share.
	const VFIODevice* GroupHolder(const std::string& group) const;
	void Explain(const sysfs_device& device, const std::string& group,
				 const vfio_failure& failure) const;

	std::string fRoot;
	VFIOCalls& fCalls;
	std::string fFolder;
	std::map<std::string, card> fCards;
	std::map<void*, window> fWindows;
};

#endif // VFIO_CARDS_H
