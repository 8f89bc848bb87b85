// saa713x-list: every SAA713x card on the PCI bus in the order of the card's search, what the
// user running it can do with each one and, where something is in the way, why and what to do;
// then which card cardtool and the radio plug-in drive. It only reads: nothing is written.
#ifndef CARD_LIST_H
#define CARD_LIST_H

#include <string>
#include <vector>

#include "kernel/hardware/SAA713x_HardwareDriver.h"
#include "kernel/node/ModuleNode.h"
#include "kernel/node/NodeCalls.h"
#include "kernel/sysfs/SysfsDevices.h"
#include "kernel/vfio/VFIOCalls.h"
#include "kernel/vfio/VFIODevice.h"
#include "list/ListReport.h"
#include "platform/PCI.h"

const char* const kDefaultLockdownPath = "/sys/kernel/security/lockdown";

// Exit statuses.
const int kListUsable = 0;     // at least one card can be used
const int kListNoCard = 1;     // no supported card among the PCI devices
const int kListNoneUsable = 2; // cards, of which none can be used

class CardList {
public:
	// Reads the devices under sysfsRoot and the kernel's lockdown mode from lockdownPath, and
	// opens the VFIO groups in vfioFolder through vfioCalls, names who holds a card from the
	// process folder procRoot, and looks at the module's nodes in devFolder through nodeCalls;
	// prints the list on the standard output stream and what could not be read on the standard
	// error stream.
	CardList(const char* sysfsRoot = kDefaultSysfsRoot,
			 const char* lockdownPath = kDefaultLockdownPath,
			 VFIOCalls& vfioCalls = SystemVFIOCalls(), const char* vfioFolder = kDefaultVFIOFolder,
			 const char* procRoot = kDefaultProcRoot, NodeCalls& nodeCalls = SystemNodeCalls(),
			 const char* devFolder = kDefaultDeviceFolder);

	// Lists the cards in the form asked for; returns the exit status.
	int Run(list_form form);

private:
	list_report Examine();
	void ReadLockdown();
	device_report ExamineCard(const sysfs_device& device, SAA713xHardwareDriver& driver) const;
	void CheckPosition(const sysfs_device& device, SAA713xHardwareDriver& driver,
					   device_report* card) const;
	void MarkDrivenCard(SAA713xHardwareDriver& driver, list_report* report) const;

	std::string fRoot;
	std::string fLockdownPath;
	std::string fLockdown; // the mode in force ("integrity"), empty when none
	VFIOCalls& fVFIOCalls;
	std::string fVFIOFolder;
	std::string fProcRoot;
	NodeCalls& fNodeCalls;
	std::string fDevFolder;
};

#endif // CARD_LIST_H
