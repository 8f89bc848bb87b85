// saa713x-list: the cards on the PCI bus and what stands in the way of each one.
#include "CardList.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "DeviceSelection.h"
#include "DriverInterface.h"
#include "FormattedText.h"
#include "KernelKit.h"
#include "RequestContract.h"
#include "SAA713x_RegisterBlock.h"
#include "SAA713x_Registers.h"
#include "SAA713x_SysfsDriver.h"
#include "SysfsAdvice.h"

namespace {

const char* const kNoLockdown = "none";

// The words that name what stands in the way of a card in the machine-readable form.
const char* const kDriverBoundKind = "driver-bound";
const char* const kConfigUnreadableKind = "config-unreadable";
const char* const kConfigPartKind = "config-needs-root";
const char* const kConfigWriteRootKind = "config-write-needs-root";
const char* const kConfigUnwritableKind = "config-unwritable";
const char* const kLockdownKind = "lockdown";
const char* const kMapRootKind = "map-needs-root";
const char* const kResourceUnopenableKind = "resource0-unopenable";
const char* const kMapRefusedKind = "map-refused";
const char* const kUnusedBarKind = "bar-unassigned";
const char* const kIOBarKind = "bar-io";
const char* const kSmallBarKind = "bar-too-small";
const char* const kShiftedBarKind = "bar-unaligned";
const char* const kShortResourceKind = "resource0-too-short";
const char* const kDomainClashKind = "domain-clash";
const char* const kHeldKind = "held";
const char* const kVFIOWayKind = "vfio-way";
const char* const kNoIOMMUKind = "vfio-no-iommu";
const char* const kVFIONoGroupKind = "vfio-no-group";
const char* const kVFIOGroupAccessKind = "vfio-group-access";
const char* const kVFIOGroupBusyKind = "vfio-group-busy";
const char* const kVFIONotViableKind = "vfio-not-viable";
const char* const kVFIOUnavailableKind = "vfio-unavailable";

// The obstacles that VFIO takes out of the way: the sysfs files' permissions and lockdown.
const char* const kVFIOCuresKinds[] = {kConfigPartKind, kConfigWriteRootKind, kLockdownKind,
									   kMapRootKind};

// The fields of a card, in the order both forms print them: the human form's label, then the
// machine form's key.
const char* const kDriverLabel = "kernel driver";
const char* const kDriverKey = "Driver";
const char* const kPowerLabel = "power state";
const char* const kPowerKey = "Power";
const char* const kConfigReadLabel = "read configuration";
const char* const kConfigReadKey = "ConfigRead";
const char* const kConfigWriteLabel = "write configuration";
const char* const kConfigWriteKey = "ConfigWrite";
const char* const kMappingLabel = "map registers";
const char* const kMappingKey = "MapRegisters";
const char* const kVFIOGroupLabel = "VFIO group";
const char* const kVFIOGroupKey = "VFIOGroup";
const char* const kVFIOOpenLabel = "open VFIO group";
const char* const kVFIOOpenKey = "VFIOGroupOpens";
const char* const kThroughVFIO = "through VFIO";

const char* const kVFIOWayText =
	"VFIO reaches the card without root and under lockdown: sudo modprobe vfio-pci; echo "
	"vfio-pci | sudo tee %s/%s/driver_override; echo %s | sudo tee /sys/bus/pci/drivers_probe%s";
const char* const kVFIOOwnerText = "; sudo chown $USER %s/%s";
const char* const kNoIOMMUText =
	"VFIO cannot stand in: the kernel gives the card no IOMMU group, so vfio-pci cannot take it "
	"(the write that binds it succeeds all the same; its driver link tells); an IOMMU turned on "
	"(intel_iommu=on or amd_iommu=on on the kernel's command line) lets it";
const char* const kUnusedBarText = "base register 0 is not an assigned 32-bit memory range, so "
								   "the card's registers cannot be reached";
const char* const kIOBarText =
	"base register 0 is an I/O range; the chip's registers lie in a memory range";
const char* const kSmallBarText = "base register 0 holds 0x%X bytes, fewer than the 0x%X of the "
								  "chip's register block, so the card cannot use it";
const char* const kShortResourceText = "its resource0 file holds %lld bytes, fewer than the 0x%X "
									   "of base register 0, so the registers cannot be mapped";
const char* const kDomainClashText =
	"%s is at the same bus position in another PCI domain, and a configuration request names "
	"no domain, so the card's configuration cannot be reached while both are listed; list this "
	"card alone: SAA713X_PCI_DEVICE=%s";
const char* const kShiftedBarText = "base register 0 at 0x%08X is not aligned to the 0x%X bytes "
									"of the chip's register block, so the card cannot use it";


bool
IsPermissionError(int error)
{
	return error == EACCES || error == EPERM;
}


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
				   const char* vfioFolder, const char* procRoot)
	: fRoot(sysfsRoot), fLockdownPath(lockdownPath), fVFIOCalls(vfioCalls), fVFIOFolder(vfioFolder),
	  fProcRoot(procRoot)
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
			fprintf(stderr, "saa713x-list: %s: cannot read its %s file: %s\n", device.name.c_str(),
					file, SysfsErrorText(failure));
			continue;
		}
		read.push_back(device);
	}

	for (const sysfs_device& device : read) {
		if (device.info.vendor_id != kPhilipsVendorID)
			continue;
		if (IsSupportedChip(device.info.vendor_id, device.info.device_id)) {
			report.devices.push_back(ExamineCard(device, read));
			continue;
		}
		device_report other;
		other.slot = device.name;
		other.info = device.info;
		report.devices.push_back(other);
	}
	MarkDrivenCard(&report);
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


bool
CardList::IsLockedDown() const
{
	return !fLockdown.empty();
}


device_report
CardList::ExamineCard(const sysfs_device& device, const std::vector<sysfs_device>& read) const
{
	device_report card;
	card.slot = device.name;
	card.info = device.info;
	card.supported = true;
	std::string driver = EscapedText(SysfsBoundDriver(fRoot, device));
	card.SetField(kDriverLabel, kDriverKey, driver);
	if (driver == kVFIODriver) {
		ExamineVFIOCard(device, &card);
		CheckPosition(device, read, &card);
		return card;
	}
	if (!driver.empty()) {
		card.AddObstacle(kDriverBoundKind,
						 DriverBoundAdvice(driver, device.name, fRoot + "/" + device.name));
	}
	CheckPosition(device, read, &card);
	CheckHolder(device, &card);
	CheckConfigRead(device, &card);
	CheckConfigWrite(device, &card);
	CheckMapping(device, &card);
	SuggestVFIO(device, &card);
	return card;
}


// A configuration request names a bus position without its domain, so the stand-in refuses
// those to a position that two of the devices it lists share; SAA713X_PCI_DEVICE naming the
// card lists it alone.
void
CardList::CheckPosition(const sysfs_device& device, const std::vector<sysfs_device>& read,
						device_report* card) const
{
	sysfs_pci_address chosen;
	const char* value = DeviceSelectionValue();
	if (value != nullptr && ParseDeviceSelection(value, &chosen) &&
		SamePosition(chosen, device.address))
		return;

	for (const sysfs_device& other : read) {
		if (other.address.domain != device.address.domain &&
			other.address.bus == device.address.bus &&
			other.address.device == device.address.device &&
			other.address.function == device.address.function)
			card->AddObstacle(kDomainClashKind, FormattedText(kDomainClashText, other.name.c_str(),
															  device.name.c_str()));
	}
}


// A program driving the card through sysfs holds the lock of its file, which the kernel's list
// of locks shows without the lock being taken.
void
CardList::CheckHolder(const sysfs_device& device, device_report* card) const
{
	std::string path = SysfsPath(fRoot, device, kCardLockFile);
	card_holder holder{0, ""};
	if (FindLockHolder(path, fProcRoot, &holder))
		card->AddObstacle(kHeldKind, SysfsHeldAdvice(&holder, EscapedText(path)));
}


// A card bound to vfio-pci is reached through its VFIO group: the group is opened and checked
// as the stand-in would, but not the device, since opening it resets the card and vfio-pci
// sets its power state. The sysfs files are left alone; the power state is the kernel's word,
// which a read of the configuration would change by waking a card vfio-pci keeps in D3hot.
void
CardList::ExamineVFIOCard(const sysfs_device& device, device_report* card) const
{
	std::string group = EscapedText(SysfsIOMMUGroup(fRoot, device));
	card->SetField(kVFIOGroupLabel, kVFIOGroupKey, group.empty() ? "" : fVFIOFolder + "/" + group);
	VFIODevice vfio(fVFIOCalls);
	vfio_failure failure = vfio.OpenGroup(fVFIOFolder, group);
	bool opened = failure.step == VFIO_STEP_NONE || failure.step > VFIO_STEP_OPEN_GROUP;
	card->SetField(kVFIOOpenLabel, kVFIOOpenKey,
				   opened ? "yes" : FormattedText("no (%s)", strerror(failure.error)));

	std::string state = PowerStateFile(device);
	card->SetField(kPowerLabel, kPowerKey, state.empty() ? "unknown" : state);
	const char* reach = failure.step == VFIO_STEP_NONE ? kThroughVFIO : "no";
	card->SetField(kConfigReadLabel, kConfigReadKey, reach);
	card->SetField(kConfigWriteLabel, kConfigWriteKey, reach);
	card->SetField(kMappingLabel, kMappingKey, reach);
	CheckBaseRegister(card);
	if (failure.step == VFIO_STEP_NONE)
		return;

	const char* kind = kVFIOUnavailableKind;
	if (failure.step == VFIO_STEP_NO_GROUP)
		kind = kVFIONoGroupKind;
	else if (failure.step == VFIO_STEP_NOT_VIABLE)
		kind = kVFIONotViableKind;
	else if (failure.step == VFIO_STEP_OPEN_GROUP && IsPermissionError(failure.error))
		kind = kVFIOGroupAccessKind;
	else if (failure.step == VFIO_STEP_OPEN_GROUP && failure.error == EBUSY)
		kind = kVFIOGroupBusyKind;
	card->AddObstacle(kind, ExplainVFIOFailure(failure, fVFIOFolder, group));
}


// Where only the sysfs files' permissions or lockdown stand in the way, the VFIO way does not:
// the commands that bind the card to vfio-pci and give its group to the user, or why the
// machine cannot take that way.
void
CardList::SuggestVFIO(const sysfs_device& device, device_report* card) const
{
	bool cured = std::any_of(card->obstacles.begin(), card->obstacles.end(),
							 [](const list_obstacle& obstacle) {
								 for (const char* kind : kVFIOCuresKinds) {
									 if (obstacle.kind == kind)
										 return true;
								 }
								 return false;
							 });
	if (!cured)
		return;
	std::string group = EscapedText(SysfsIOMMUGroup(fRoot, device));
	if (group.empty()) {
		card->AddObstacle(kNoIOMMUKind, kNoIOMMUText);
		return;
	}
	std::string owner = geteuid() != 0
							? FormattedText(kVFIOOwnerText, fVFIOFolder.c_str(), group.c_str())
							: std::string();
	card->AddObstacle(kVFIOWayKind, FormattedText(kVFIOWayText, fRoot.c_str(), device.name.c_str(),
												  device.name.c_str(), owner.c_str()));
}


// Reads the whole configuration space, as far as the kernel shows it (the first 64 bytes only
// to a process without CAP_SYS_ADMIN), and the power state from it; where the kernel shows too
// little, the power state comes from its own file.
void
CardList::CheckConfigRead(const sysfs_device& device, device_report* card) const
{
	card->SetField(kPowerLabel, kPowerKey, "unknown");
	int error;
	int fd = OpenSysfsFile(SysfsPath(fRoot, device, "config"), O_RDONLY, &error);
	if (fd < 0) {
		card->SetField(kConfigReadLabel, kConfigReadKey, "no");
		card->AddObstacle(kConfigUnreadableKind, FormattedText("cannot read its configuration: %s",
															   SysfsErrorText(error)));
		return;
	}
	uint8 config[kConfigSpaceSize];
	ssize_t done = pread(fd, config, sizeof(config), 0);
	error = errno;
	close(fd);

	if (done < 0) {
		card->SetField(kConfigReadLabel, kConfigReadKey, "no");
		card->AddObstacle(kConfigUnreadableKind,
						  FormattedText("cannot read its configuration: %s", strerror(error)));
	} else if (static_cast<size_t>(done) < sizeof(config)) {
		card->SetField(kConfigReadLabel, kConfigReadKey,
					   FormattedText("in part (%zd of %zu bytes)", done, sizeof(config)));
		card->AddObstacle(kConfigPartKind,
						  ConfigReadRootAdvice(static_cast<uint32>(done > 0 ? done - 1 : 0)));
	} else {
		card->SetField(kConfigReadLabel, kConfigReadKey, "yes");
	}

	std::string kernelState = PowerStateFile(device);
	if (done > PCI_PM_CONTROL)
		card->SetField(kPowerLabel, kPowerKey,
					   FormattedText("D%u", config[PCI_PM_CONTROL] & kPMStateMask));
	else if (!kernelState.empty())
		card->SetField(kPowerLabel, kPowerKey, kernelState);
}


// Opening the file for writing is the check; nothing is written.
void
CardList::CheckConfigWrite(const sysfs_device& device, device_report* card) const
{
	card->SetField(kConfigWriteLabel, kConfigWriteKey, "no");
	if (IsLockedDown()) {
		card->AddObstacle(kLockdownKind, LockdownProblem());
		return;
	}
	int error;
	int fd = OpenSysfsFile(SysfsPath(fRoot, device, "config"), O_WRONLY, &error);
	if (fd < 0) {
		if (IsPermissionError(error))
			card->AddObstacle(kConfigWriteRootKind, ConfigWriteRootAdvice());
		else
			card->AddObstacle(kConfigUnwritableKind,
							  FormattedText("cannot open its configuration for writing: %s",
											SysfsErrorText(error)));
		return;
	}
	close(fd);
	card->SetField(kConfigWriteLabel, kConfigWriteKey, "yes");
}


// Maps the first page of the register window, as the card's bring-up would, and unmaps it
// untouched.
void
CardList::CheckMapping(const sysfs_device& device, device_report* card) const
{
	card->SetField(kMappingLabel, kMappingKey, "no");
	size_t before = card->obstacles.size();
	CheckBaseRegister(card);
	if (card->obstacles.size() != before)
		return;
	if (IsLockedDown()) {
		card->AddObstacle(kLockdownKind, LockdownProblem());
		return;
	}

	int error;
	int fd = OpenSysfsFile(SysfsPath(fRoot, device, "resource0"), O_RDWR, &error);
	if (fd < 0) {
		if (IsPermissionError(error))
			card->AddObstacle(kMapRootKind, MapRootAdvice(fRoot + "/" + device.name));
		else
			card->AddObstacle(
				kResourceUnopenableKind,
				FormattedText("cannot open its resource0 file: %s", SysfsErrorText(error)));
		return;
	}
	// The stand-in maps only a file that covers the whole register, as a mapping past the
	// file's end would fault at the first access.
	struct stat status;
	uint32 size = device.info.u.h0.base_register_sizes[0];
	if (fstat(fd, &status) == 0 && status.st_size < static_cast<off_t>(size)) {
		close(fd);
		card->AddObstacle(
			kShortResourceKind,
			FormattedText(kShortResourceText, static_cast<long long>(status.st_size), size));
		return;
	}
	void* mapped = mmap(nullptr, B_PAGE_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	error = errno;
	close(fd);
	if (mapped != MAP_FAILED) {
		munmap(mapped, B_PAGE_SIZE);
		card->SetField(kMappingLabel, kMappingKey, "yes");
		return;
	}
	// A kernel that keeps claimed memory to its drivers refuses the mapping of a bound card;
	// the bound driver is already an obstacle of its own.
	bool bound =
		std::any_of(card->obstacles.begin(), card->obstacles.end(),
					[](const list_obstacle& other) { return other.kind == kDriverBoundKind; });
	if (error == EINVAL && bound)
		return;
	if (error == EPERM)
		card->AddObstacle(kMapRefusedKind, "the kernel refuses the mapping of the card's registers "
										   "even to this user (a kernel locked down?)");
	else
		card->AddObstacle(
			kMapRefusedKind,
			FormattedText("the kernel refuses the mapping of the card's registers: %s",
						  strerror(error)));
}


void
CardList::CheckBaseRegister(device_report* card) const
{
	const pci_info& info = card->info;
	uint32 address = info.u.h0.base_registers[0];
	uint32 size = info.u.h0.base_register_sizes[0];
	switch (fit_register_block(address, size, info.u.h0.base_register_flags[0])) {
	case REGISTER_BLOCK_FITS:
		return;
	case REGISTER_BLOCK_UNASSIGNED:
		card->AddObstacle(kUnusedBarKind, kUnusedBarText);
		return;
	case REGISTER_BLOCK_IN_IO_SPACE:
		card->AddObstacle(kIOBarKind, kIOBarText);
		return;
	case REGISTER_BLOCK_TOO_SMALL:
		card->AddObstacle(kSmallBarKind, FormattedText(kSmallBarText, size, kRegisterWindowSize));
		return;
	case REGISTER_BLOCK_UNALIGNED:
		card->AddObstacle(kShiftedBarKind,
						  FormattedText(kShiftedBarText, address, kRegisterWindowSize));
		return;
	}
}


// The kernel's own word for the power state ("D0", "D3hot"), where it has the file.
std::string
CardList::PowerStateFile(const sysfs_device& device) const
{
	std::string state;
	int error;
	if (!ReadLine(SysfsPath(fRoot, device, "power_state"), &state, &error))
		return std::string();
	return state;
}


std::string
CardList::LockdownProblem() const
{
	return LockdownAdvice(fLockdown);
}


// Marks the card that the card's search takes: the first supported chip in the sysfs
// stand-in's own enumeration, which SAA713X_PCI_DEVICE narrows as it does for cardtool. The
// record has no domain, so the card is told by the position the stand-in gives with its domain.
void
CardList::MarkDrivenCard(list_report* report) const
{
	// The stand-in's list, walked by position: a record asked for past its end would be taken
	// for a search that found no card.
	SAA713xSysfsDriver driver(fRoot.c_str());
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
