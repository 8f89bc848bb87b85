// The real-hardware kernel stand-in: answers the eight control requests of the card's device.
// The devices and their records come from Linux's PCI sysfs tree; each device's configuration
// and register window through the one access object chosen for it (AccessChoice.h: its sysfs
// files, or VFIO for a card bound to vfio-pci); memory locking and physical addresses from the
// process's own memory.
#ifndef SAA713X_HARDWARE_DRIVER_H
#define SAA713X_HARDWARE_DRIVER_H

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/DriverInterface.h"
#include "kernel/access/PCIAccess.h"
#include "kernel/node/ModuleNode.h"
#include "kernel/node/NodeCalls.h"
#include "kernel/sysfs/SysfsCardLock.h"
#include "kernel/sysfs/SysfsDevices.h"
#include "kernel/vfio/VFIOCalls.h"
#include "kernel/vfio/VFIOCards.h"
#include "kernel/vfio/VFIODevice.h"
#include "platform/Device.h"
#include "platform/Types.h"

const char* const kDefaultSysfsRoot = "/sys/bus/pci/devices";
const char* const kDefaultPagemapPath = "/proc/self/pagemap";

class SAA713xHardwareDriver {
public:
	// Lists the devices under root at its first request; pagemapPath is the process's page
	// map, vfioFolder the folder of the VFIO device files, opened through vfioCalls, and
	// procRoot the process folder that names who holds a card; a card bound to the module is
	// reached through its node in devFolder by nodeCalls. Nothing outside the five paths
	// is opened.
	explicit SAA713xHardwareDriver(const char* root = kDefaultSysfsRoot,
								   const char* pagemapPath = kDefaultPagemapPath,
								   VFIOCalls& vfioCalls = SystemVFIOCalls(),
								   const char* vfioFolder = kDefaultVFIOFolder,
								   const char* procRoot = kDefaultProcRoot,
								   NodeCalls& nodeCalls = SystemNodeCalls(),
								   const char* devFolder = kDefaultDeviceFolder);
	virtual ~SAA713xHardwareDriver();

	SAA713xHardwareDriver(const SAA713xHardwareDriver&) = delete;
	SAA713xHardwareDriver& operator=(const SAA713xHardwareDriver&) = delete;

	// Publishes this driver at path, replacing an earlier publication; the destructor takes
	// it back.
	void Publish(const char* path = SAA713X_DEVICE_PATH, device_publisher publish = publish_device);

	// Opens a descriptor on the published device: where the card that the card's search takes
	// is bound to the module, the descriptor is the module's node, opened here (nodeFD; -1 for
	// a descriptor of this stand-in); 0 or an errno value.
	int Open(int* nodeFD);
	// Closes a descriptor of the stand-in: the cards are let go when the last descriptor and the
	// last mapping are gone.
	void Closed();
	// The module's node of the card, for a descriptor that Open gave it.
	NodeCalls&
	Calls() const
	{
		return fNodeCalls;
	}

	// Answers one control request; length is the size of the argument block at buffer.
	status_t Control(uint32 op, void* buffer, size_t length);

	// The position, with its domain, which the record lacks, of the device listed at index;
	// false when none is listed there.
	bool ListedPosition(int32 index, sysfs_pci_address* position);
	// The names of the other listed devices at address's bus position in other PCI domains:
	// while any is listed, configuration requests to that position are refused.
	std::vector<std::string> PositionSharers(const sysfs_pci_address& address);

private:
	struct sysfs_mapping {
		void* address;
		size_t length;
		PCIAccess* access;
	};

	status_t GetPCIInfo(pci_info_args* args);
	status_t GetPCIConfig(pci_config_args* args);
	status_t SetPCIConfig(pci_config_args* args);
	status_t MapMemory(memory_args* args);
	status_t UnmapMemory(memory_args* args);
	status_t LockMemory(memory_args* args);
	status_t UnlockMemory(memory_args* args);
	status_t GetPhysicalAddress(memory_args* args);

	void ScanIfNeeded();
	void ScanDevices();
	std::string PathOf(const sysfs_device& device, const char* file) const;
	PCIAccess& AccessOf(const sysfs_device& device) const;
	void ExplainNoSupportedChip();
	status_t FindConfigDevice(const pci_config_args* args, const sysfs_device** device);
	std::vector<const sysfs_device*> DevicesAt(uint8 bus, uint8 device, uint8 function) const;
	void LetGoIfIdle();
	bool FindBaseRegister(uint64 start, uint64 length, const sysfs_device** device, int* index,
						  sysfs_base_register* bar) const;
	void ReleaseMapping(const sysfs_mapping& mapping);

	std::string fRoot;
	std::string fPublishedPath;
	std::string fPagemapPath;
	std::string fProcRoot;
	NodeCalls& fNodeCalls;
	std::string fDevFolder;
	std::mutex fLock; // one request at a time
	bool fScanned;
	std::vector<sysfs_device> fDevices;
	std::vector<std::string> fUnread; // why each device left out of fDevices was, by its name
	std::vector<std::unique_ptr<PCIAccess>> fAccess; // the way to each of fDevices
	std::map<std::string, sysfs_mapping> fMappings;
	AccessExplainer fExplainer;
	VFIOCards fVFIO;
	int fOpenCount;
};

#endif // SAA713X_HARDWARE_DRIVER_H
