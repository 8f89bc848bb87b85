// The real-hardware kernel stand-in: answers the eight control requests of the card's device
// from Linux's PCI sysfs tree (identity and base registers from the device folders, the
// configuration through the config file, register windows by mmap of the resourceN files),
// and memory locking and physical addresses from the process's own memory. A supported card
// bound to vfio-pci is reached through VFIO instead (VFIOCards.h).
#ifndef SAA713X_SYSFS_DRIVER_H
#define SAA713X_SYSFS_DRIVER_H

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Device.h"
#include "DriverInterface.h"
#include "SysfsCardLock.h"
#include "SysfsDevices.h"
#include "Types.h"
#include "VFIOCalls.h"
#include "VFIOCards.h"
#include "VFIODevice.h"

const char* const kDefaultSysfsRoot = "/sys/bus/pci/devices";
const char* const kDefaultPagemapPath = "/proc/self/pagemap";

class SAA713xSysfsDriver {
public:
	// Lists the devices under root at its first request; pagemapPath is the process's page
	// map, vfioFolder the folder of the VFIO device files, opened through vfioCalls, and
	// procRoot the process folder that names who holds a card. Nothing outside the four paths
	// is opened.
	explicit SAA713xSysfsDriver(const char* root = kDefaultSysfsRoot,
								const char* pagemapPath = kDefaultPagemapPath,
								VFIOCalls& vfioCalls = SystemVFIOCalls(),
								const char* vfioFolder = kDefaultVFIOFolder,
								const char* procRoot = kDefaultProcRoot);
	virtual ~SAA713xSysfsDriver();

	SAA713xSysfsDriver(const SAA713xSysfsDriver&) = delete;
	SAA713xSysfsDriver& operator=(const SAA713xSysfsDriver&) = delete;

	// Publishes this driver at path, replacing an earlier publication; the destructor takes
	// it back.
	void Publish(const char* path = SAA713X_DEVICE_PATH, device_publisher publish = publish_device);

	// An open descriptor on the published device is opened and closed: the cards held through
	// sysfs are let go when the last descriptor and the last mapping are gone.
	void Opened();
	void Closed();

	// Answers one control request; length is the size of the argument block at buffer.
	status_t Control(uint32 op, void* buffer, size_t length);

	// The position, with its domain, which the record lacks, of the device listed at index;
	// false when none is listed there.
	bool ListedPosition(int32 index, sysfs_pci_address* position);

private:
	// The causes of failures that a user can fix, each explained once.
	enum explanation {
		EXPLAIN_CONFIG_READ_ROOT,
		EXPLAIN_CONFIG_WRITE_ROOT,
		EXPLAIN_MAP_ROOT,
		EXPLAIN_LOCKED_DOWN,
		EXPLAIN_DRIVER_BOUND,
		EXPLAIN_LOCK_LIMIT,
		EXPLAIN_PAGEMAP_ROOT,
		EXPLAIN_DOMAIN_CLASH,
		EXPLAIN_NOT_REGULAR,
		EXPLAIN_SHORT_RESOURCE,
		EXPLAIN_NO_SUPPORTED_CHIP,
		EXPLAIN_HELD,
	};

	struct sysfs_mapping {
		void* address;
		size_t length;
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
	status_t FillInfo(const sysfs_device& device, pci_info* info) const;
	void ExplainNoSupportedChip();
	status_t FindConfigDevice(const pci_config_args* args, const sysfs_device** device);
	status_t HoldCard(const sysfs_device& device);
	void LetGoIfIdle();
	int OpenDeviceFile(const sysfs_device& device, const char* file, int flags);
	bool FindBaseRegister(uint64 start, uint64 length, const sysfs_device** device, int* index,
						  sysfs_base_register* bar) const;
	status_t MapResource(const sysfs_device& device, int index, const sysfs_base_register& bar,
						 uint64 offset, size_t length, int protection, void** address);
	void Explain(const sysfs_device& device, const std::string& advice) const;
	void ExplainMapFailure(const sysfs_device& device, int error);
	void ReleaseMapping(const sysfs_mapping& mapping);
	bool FirstTime(explanation cause);

	std::string fRoot;
	std::string fPublishedPath;
	std::string fPagemapPath;
	std::string fProcRoot;
	std::mutex fLock; // one request at a time
	bool fScanned;
	std::vector<sysfs_device> fDevices;
	std::map<std::string, sysfs_mapping> fMappings;
	VFIOCards fVFIO;
	std::map<std::string, std::unique_ptr<SysfsCardLock>> fHeld; // by device name
	std::set<std::string> fRefused; // held by another program at a request
	int fOpenCount;
	uint32 fExplained;
};

#endif // SAA713X_SYSFS_DRIVER_H
