// saa713x-list: the cards on the PCI bus and what stands in the way of each one.
#include "list/CardList.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kernel/DeviceSelection.h"
#include "kernel/DriverInterface.h"
#include "kernel/RequestContract.h"
#include "kernel/hardware/AccessChoice.h"
#include "kernel/hardware/SAA713x_HardwareDriver.h"
#include "platform/FormattedText.h"
#include "platform/KernelKit.h"
#include "registers/SAA713x_Registers.h"

namespace {

const char* const kNoLockdown = "none";

const char* const kDomainClashKind = "domain-clash";

const char* const kDriverLabel = "kernel driver";
const char* const kDriverKey = "Driver";

const char* const kDomainClashText =
	"%s is at the same bus position in another PCI domain, and a configuration request names "
	"no domain, so the card's configuration cannot be reached while both are listed; list this "
	"card alone: SAA713X_PCI_DEVICE=%s";


// The first line of a small text file without its line end, its control characters escaped;
// false with the errno value in *error when it cannot be read.
bool
ReadLine(const std::string& path, std::string* line, int* error)
{
	std::string text;
	*error = ReadSysfsFile(path, &text);
	if (*error != 0)
		return false;
	*line = EscapedText(text.substr(0, text.find('\n')));
	return true;
}

} // namespace


CardList::CardList(const char* sysfsRoot, const char* lockdownPath, VFIOCalls& vfioCalls,
				   const char* vfioFolder, const char* procRoot, NodeCalls& nodeCalls,
				   const char* devFolder)
	: fRoot(sysfsRoot), fLockdownPath(lockdownPath), fVFIOCalls(vfioCalls), fVFIOFolder(vfioFolder),
	  fProcRoot(procRoot), fNodeCalls(nodeCalls), fDevFolder(devFolder)
{}


int
CardList::Run(list_form form)
{
	list_report report = Examine();
	PrintListReport(report, form);
	if (!report.HasSupportedCard())
		return kListNoCard;
	return report.HasUsableCard() ? kListUsable : kListNoneUsable;
}


list_report
CardList::Examine()
{
	ReadLockdown();

	list_report report;
	report.root = fRoot;
	int error;
	std::vector<sysfs_device> devices = ListSysfsDevices(fRoot, &error);
	if (error != 0)
		fprintf(stderr, "saa713x-list: cannot list %s: %s\n", fRoot.c_str(), strerror(error));
	report.deviceCount = devices.size();

	// The devices whose records can be read, which the stand-in lists.
	std::vector<sysfs_device> read;
	for (sysfs_device& device : devices) {
		const char* file = "";
		int failure = ReadSysfsRecord(fRoot, device, &device.info, &file);
		if (failure != 0) {
			fprintf(stderr, "saa713x-list: %s: %s\n", device.name.c_str(),
					UnreadableRecordText(file, failure).c_str());
			continue;
		}
		read.push_back(device);
	}

	// The stand-in that a program would meet, asked where the list depends on what it lists.
	SAA713xHardwareDriver driver(fRoot.c_str());
	for (const sysfs_device& device : read) {
		if (device.info.vendor_id != kPhilipsVendorID)
			continue;
		if (IsSupportedChip(device.info.vendor_id, device.info.device_id)) {
			report.devices.push_back(ExamineCard(device, driver));
			continue;
		}
		device_report other;
		other.slot = device.name;
		other.info = device.info;
		report.devices.push_back(other);
	}
	MarkDrivenCard(driver, &report);
	return report;
}


// #pragma mark - Examining a card


void
CardList::ReadLockdown()
{
	// The file lists the modes with the one in force in brackets: "none [integrity] ...".
	std::string line;
	int error;
	fLockdown.clear();
	if (!ReadLine(fLockdownPath, &line, &error)) {
		if (error != ENOENT)
			fprintf(stderr, "saa713x-list: cannot read %s: %s\n", fLockdownPath.c_str(),
					SysfsErrorText(error));
		return;
	}
	size_t open = line.find('[');
	size_t close = line.find(']', open);
	if (open != std::string::npos && close != std::string::npos)
		fLockdown = line.substr(open + 1, close - open - 1);
	if (fLockdown == kNoLockdown)
		fLockdown.clear();
}


// The card's way in, chosen as the stand-in chooses it, says what it can do and why not.
device_report
CardList::ExamineCard(const sysfs_device& device, SAA713xHardwareDriver& driver) const
{
	device_report card;
	card.slot = device.name;
	card.info = device.info;
	card.supported = true;
	card.SetField(kDriverLabel, kDriverKey, EscapedText(SysfsBoundDriver(fRoot, device)));
	CheckPosition(device, driver, &card);

	VFIOCards vfio(fRoot, fVFIOCalls, fVFIOFolder);
	AccessExplainer explainer;
	access_places places{fRoot, fProcRoot, &vfio, &explainer, &fNodeCalls, fDevFolder};
	ChooseAccess(places, device)->Examine(fLockdown, &card);
	return card;
}


// A configuration request names a bus position without its domain: the stand-in says which
// other devices it lists at the card's position, whose presence refuses the card's requests.
void
CardList::CheckPosition(const sysfs_device& device, SAA713xHardwareDriver& driver,
						device_report* card) const
{
	for (const std::string& other : driver.PositionSharers(device.address))
		card->AddObstacle(kDomainClashKind,
						  FormattedText(kDomainClashText, other.c_str(), device.name.c_str()));
}


// Marks the card that the card's search takes: the first supported chip in the sysfs
// stand-in's own enumeration, which SAA713X_PCI_DEVICE narrows as it does for cardtool. The
// record has no domain, so the card is told by the position the stand-in gives with its domain.
void
CardList::MarkDrivenCard(SAA713xHardwareDriver& driver, list_report* report) const
{
	// The stand-in's list, walked by position: a record asked for past its end would be taken
	// for a search that found no card.
	sysfs_pci_address listed;
	for (int32 position = 0; driver.ListedPosition(position, &listed); position++) {
		for (device_report& card : report->devices) {
			sysfs_pci_address address;
			if (!card.supported || !ParseDeviceName(card.slot, &address) ||
				!SamePosition(address, listed))
				continue;
			card.driven = DeviceSelectionValue() != nullptr ? DRIVEN_CHOSEN : DRIVEN_FIRST;
			return;
		}
	}
}
