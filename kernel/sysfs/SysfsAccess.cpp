// The sysfs way to a card.
#include "kernel/sysfs/SysfsAccess.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kernel/RequestContract.h"
#include "kernel/sysfs/SysfsAdvice.h"
#include "platform/FormattedText.h"
#include "platform/KernelKit.h"
#include "platform/PCI.h"
#include "registers/SAA713x_Registers.h"

namespace {

// Readers without CAP_SYS_ADMIN see only the first 64 bytes of the configuration space.
const uint32 kUnprivilegedConfigSize = 64;
const uint32 kConfigAccessMax = 4;

// The base registers in the configuration space, and the bits of each that hold its address.
const uint32 kConfigBaseRegisters = 0x10; // base register N at 0x10 + 4 * N
const uint32 kConfigBaseRegisterSize = 4;
const uint32 kMemoryAddressMask = 0xFFFFFFF0;
const uint32 kIOAddressMask = 0xFFFFFFFC;
// The power-management control byte: a function with No_Soft_Reset keeps its state, the base
// registers among it, through a switch from D3hot to D0.
const uint8 kPMNoSoftReset = 0x08;
const uint8 kPMStateD0Value = 0x00;
const uint8 kPMStateD3HotValue = 0x03;

// The stand-in's words after the shared advice of a kernel that refuses a configuration write
// or a mapping with EPERM.
const char* const kLockedDownWay =
	"; VFIO is not refused: bind the card to vfio-pci (saa713x-list says how)";
const char* const kNotRegularText =
	"saa713x: %s: its %s file is not a regular file, as sysfs files are; it is not opened\n";
const char* const kShortResourceText = "saa713x: %s: its %s file holds %llu bytes, fewer than "
									   "the 0x%X of base register %d; it is not mapped\n";

// The words that name what stands in the way of a card in saa713x-list's machine-readable form.
const char* const kDriverBoundKind = "driver-bound";
const char* const kHeldKind = "held";
const char* const kConfigUnreadableKind = "config-unreadable";
const char* const kConfigPartKind = "config-needs-root";
const char* const kConfigShortKind = "config-short";
const char* const kConfigWriteRootKind = "config-write-needs-root";
const char* const kConfigUnwritableKind = "config-unwritable";
const char* const kLockdownKind = "lockdown";
const char* const kMapRootKind = "map-needs-root";
const char* const kResourceUnopenableKind = "resource0-unopenable";
const char* const kMapRefusedKind = "map-refused";
const char* const kShortResourceKind = "resource0-too-short";
const char* const kMovedBarKind = "bar-moved";
const char* const kVFIOWayKind = "vfio-way";
const char* const kNoIOMMUKind = "vfio-no-iommu";
const char* const kModuleWayKind = "module-way";

// The obstacles that VFIO takes out of the way: the sysfs files' permissions and lockdown.
const char* const kVFIOCuresKinds[] = {kConfigPartKind, kConfigWriteRootKind, kLockdownKind,
									   kMapRootKind};

const char* const kVFIOWayText =
	"VFIO reaches the card without root and under lockdown: %smodprobe vfio-pci; echo "
	"vfio-pci | %stee %s/%s/driver_override; echo %s | %stee /sys/bus/pci/drivers_probe%s";
const char* const kVFIOOwnerText = "; sudo chown $USER %s/%s";
const char* const kModuleWayText =
	"the kernel module saa713x, which is loaded, reaches the card without root for the users of "
	"its node's group: echo saa713x | %stee %s/%s/driver_override; echo %s | %stee "
	"%s/drivers_probe";
const char* const kNoIOMMUText =
	"VFIO cannot stand in: the kernel gives the card no IOMMU group, so vfio-pci cannot take it "
	"(the write that binds it succeeds all the same; its driver link tells); an IOMMU turned on "
	"(intel_iommu=on or amd_iommu=on on the kernel's command line) lets it";
const char* const kListShortResourceText = "its resource0 file holds %lld bytes, fewer than the "
										   "0x%X of base register 0, so the registers cannot be "
										   "mapped";


bool
IsPermissionError(int error)
{
	return error == EACCES || error == EPERM;
}


// The address that a base register's value in the configuration space names.
uint32
BaseRegisterAddress(uint32 value, uint8 flags)
{
	return value & ((flags & PCI_address_space) != 0 ? kIOAddressMask : kMemoryAddressMask);
}


// Whether a write of size bytes at offset covers the power-management control byte.
bool
CoversPowerByte(uint32 offset, uint32 size)
{
	return offset <= static_cast<uint32>(PCI_PM_CONTROL) &&
		   offset + size > static_cast<uint32>(PCI_PM_CONTROL);
}

} // namespace


SysfsAccess::SysfsAccess(const std::string& root, const sysfs_device& device,
						 AccessExplainer& explainer, const std::string& procRoot,
						 const std::string& vfioFolder)
	: fRoot(root), fDevice(device), fExplainer(explainer), fProcRoot(procRoot),
	  fVFIOFolder(vfioFolder), fRefused(false), fPowerByte(-1)
{}


// #pragma mark - Requests


status_t
SysfsAccess::ReadConfig(uint32 offset, uint32 size, uint32* value)
{
	status_t status = Hold();
	if (status != B_OK)
		return status;
	return ReadConfigBytes(offset, size, value);
}


status_t
SysfsAccess::ReadConfigBytes(uint32 offset, uint32 size, uint32* value)
{
	int fd = OpenDeviceFile("config", O_RDONLY);
	if (fd < 0)
		return StatusForErrno(errno);
	ScopedDescriptor descriptor(fd);

	uint8 bytes[kConfigAccessMax];
	ssize_t done = pread(fd, bytes, size, offset);
	if (done < 0)
		return StatusForErrno(errno);
	if (done != static_cast<ssize_t>(size)) {
		// The access lies inside the configuration space. To a reader the kernel shows it whole,
		// a short read is a short file; past byte 63 a short read is the kernel hiding the rest
		// from an unprivileged reader.
		if (ReadsWholeConfig()) {
			struct stat file;
			uint64 length = fstat(fd, &file) == 0 && file.st_size > 0 ? file.st_size : 0;
			if (fExplainer.FirstTime(EXPLAIN_CONFIG_SHORT))
				fExplainer.Explain(fDevice, ConfigShortAdvice(length));
			return B_IO_ERROR;
		}
		if (offset + size <= kUnprivilegedConfigSize)
			return B_IO_ERROR;
		if (fExplainer.FirstTime(EXPLAIN_CONFIG_READ_ROOT))
			fExplainer.Explain(fDevice, ConfigReadRootAdvice(kUnprivilegedConfigSize - 1));
		return B_PERMISSION_DENIED;
	}

	uint32 result = 0;
	for (int i = size - 1; i >= 0; i--)
		result = (result << 8) | bytes[i];
	*value = result;
	if (CoversPowerByte(offset, size))
		fPowerByte = bytes[PCI_PM_CONTROL - offset];
	return B_OK;
}


// A switch from D3hot to D0 of a function without No_Soft_Reset may leave its base registers
// unprogrammed, which the kernel restores only for a switch of its own: they are checked after
// it, and the switch is refused where they no longer name the kernel's windows.
status_t
SysfsAccess::WriteConfig(uint32 offset, uint32 size, uint32 value)
{
	status_t status = Hold();
	if (status != B_OK)
		return status;
	// The byte before the write, as the card was last seen (the program holds the card), or
	// read where it was not.
	uint32 before = fPowerByte >= 0 ? static_cast<uint32>(fPowerByte) : 0;
	bool powerByte =
		CoversPowerByte(offset, size) &&
		(fPowerByte >= 0 || ReadConfigBytes(PCI_PM_CONTROL, kPCIConfigByteSize, &before) == B_OK);
	status = WriteConfigBytes(offset, size, value);
	if (status != B_OK || !powerByte)
		return status;

	uint8 written = static_cast<uint8>(value >> (8 * (PCI_PM_CONTROL - offset)));
	bool switched = (before & kPMStateMask) == kPMStateD3HotValue &&
					(written & kPMStateMask) == kPMStateD0Value && (before & kPMNoSoftReset) == 0;
	if (!switched)
		return B_OK;
	for (int i = 0; i < kPCIBaseRegisterCount; i++) {
		if (fDevice.info.u.h0.base_register_sizes[i] != 0 && !BaseRegisterInPlace(i, true))
			return B_IO_ERROR;
	}
	return B_OK;
}


status_t
SysfsAccess::WriteConfigBytes(uint32 offset, uint32 size, uint32 value)
{
	int fd = OpenDeviceFile("config", O_WRONLY);
	if (fd < 0) {
		int error = errno;
		if (IsPermissionError(error) && fExplainer.FirstTime(EXPLAIN_CONFIG_WRITE_ROOT))
			fExplainer.Explain(fDevice, ConfigWriteRootAdvice());
		return StatusForErrno(error);
	}
	ScopedDescriptor descriptor(fd);

	uint8 bytes[kConfigAccessMax];
	for (uint32 i = 0; i < size; i++)
		bytes[i] = static_cast<uint8>(value >> (8 * i));
	ssize_t done = pwrite(fd, bytes, size, offset);
	// The byte takes the written power state and keeps its other bits, No_Soft_Reset among them;
	// after a failed write it is not known.
	if (CoversPowerByte(offset, size) && fPowerByte >= 0)
		fPowerByte =
			done != static_cast<ssize_t>(size)
				? -1
				: (fPowerByte & ~kPMStateMask) | (bytes[PCI_PM_CONTROL - offset] & kPMStateMask);
	if (done < 0) {
		int error = errno;
		if (error == EPERM && fExplainer.FirstTime(EXPLAIN_LOCKED_DOWN))
			fExplainer.Explain(fDevice, LockdownAdvice("") + kLockedDownWay);
		return StatusForErrno(error);
	}
	return done == static_cast<ssize_t>(size) ? B_OK : B_IO_ERROR;
}


// Maps length bytes of the base register's resource file from the page that holds start (the
// file counts from the page that holds the register's start).
status_t
SysfsAccess::Map(int index, const sysfs_base_register& bar, uint64 start, size_t length,
				 int protection, void** address)
{
	status_t status = Hold();
	if (status != B_OK)
		return status;
	if (!BaseRegisterInPlace(index, false))
		return B_IO_ERROR;
	uint64 offset = start - PageStart(bar.address);
	std::string file = "resource" + std::to_string(index);
	int mode = (protection & PROT_WRITE) != 0 ? O_RDWR : O_RDONLY;
	int fd = OpenDeviceFile(file.c_str(), mode);
	if (fd < 0) {
		int error = errno;
		if (IsPermissionError(error) && fExplainer.FirstTime(EXPLAIN_MAP_ROOT))
			fExplainer.Explain(fDevice, MapRootAdvice(EscapedText(Folder())));
		return StatusForErrno(error);
	}
	ScopedDescriptor descriptor(fd);

	// The file must cover the whole register, and the mapping must lie within the file's
	// pages, so that no access through it can fall past the file's end.
	struct stat fileStatus;
	if (fstat(fd, &fileStatus) != 0)
		return StatusForErrno(errno);
	uint64 fileSize = fileStatus.st_size > 0 ? static_cast<uint64>(fileStatus.st_size) : 0;
	if (fileSize < bar.size) {
		if (fExplainer.FirstTime(EXPLAIN_SHORT_RESOURCE))
			fprintf(stderr, kShortResourceText, fDevice.name.c_str(), file.c_str(),
					static_cast<unsigned long long>(fileSize), bar.size, index);
		return B_BAD_VALUE;
	}
	if (offset + length > PageEnd(fileSize))
		return B_BAD_VALUE;

	void* mapped = mmap(nullptr, length, protection, MAP_SHARED, fd, static_cast<off_t>(offset));
	if (mapped == MAP_FAILED) {
		int error = errno;
		ExplainMapFailure(error);
		return StatusForErrno(error);
	}
	*address = mapped;
	return B_OK;
}


void
SysfsAccess::Unmap(void* address, size_t length)
{
	munmap(address, length);
}


// A card refused then is tried again, and explained again, at the next request.
void
SysfsAccess::LetGo()
{
	fLock.Drop();
	if (fRefused)
		fExplainer.Forget(EXPLAIN_HELD);
	fRefused = false;
}


// Whether base register index in the configuration space still names the window the kernel
// reports for it, which the mapping of its resource file reaches; where it does not, the card's
// registers lie elsewhere, and the first such card is explained. A register that cannot be read
// tells nothing.
bool
SysfsAccess::BaseRegisterInPlace(int index, bool afterSwitch)
{
	uint32 value;
	if (ReadConfigBytes(kConfigBaseRegisters + kConfigBaseRegisterSize * index,
						kConfigBaseRegisterSize, &value) != B_OK)
		return true;
	uint32 window = fDevice.info.u.h0.base_registers[index];
	uint32 found = BaseRegisterAddress(value, fDevice.info.u.h0.base_register_flags[index]);
	if (found == window)
		return true;
	if (fExplainer.FirstTime(EXPLAIN_BASE_REGISTER_MOVED))
		fExplainer.Explain(fDevice, BaseRegisterMovedAdvice(index, found, window, afterSwitch,
															EscapedText(Folder())));
	return false;
}


// A supported card is held from the first request to it on: another program holding it refuses
// the request, which the first refusal explains, and every request to the card after it until
// the card is let go, so that a program never goes on with a card it was refused midway. A user
// who cannot open the lock's file cannot drive the card through sysfs either: the request goes
// on to its own answer.
status_t
SysfsAccess::Hold()
{
	if (!IsSupportedChip(fDevice.info.vendor_id, fDevice.info.device_id))
		return B_OK;
	if (fRefused)
		return StatusForErrno(EBUSY);
	std::string path = SysfsPath(fRoot, fDevice, kCardLockFile);
	if (fLock.Take(path) != EWOULDBLOCK)
		return B_OK;

	fRefused = true;
	if (fExplainer.FirstTime(EXPLAIN_HELD)) {
		card_holder holder{0, ""};
		bool found = FindLockHolder(path, fProcRoot, &holder);
		fExplainer.Explain(fDevice, SysfsHeldAdvice(found ? &holder : nullptr, EscapedText(path)));
	}
	return StatusForErrno(EBUSY);
}


// Opens one of the device's files without blocking; -1 with errno set when it cannot be
// opened or is no regular file, which is said once.
int
SysfsAccess::OpenDeviceFile(const char* file, int flags)
{
	int error;
	int fd = OpenSysfsFile(SysfsPath(fRoot, fDevice, file), flags, &error);
	if (error == kSysfsNotRegular && fExplainer.FirstTime(EXPLAIN_NOT_REGULAR))
		fprintf(stderr, kNotRegularText, fDevice.name.c_str(), file);
	errno = error;
	return fd;
}


void
SysfsAccess::ExplainMapFailure(int error)
{
	if (error == EPERM) {
		if (fExplainer.FirstTime(EXPLAIN_LOCKED_DOWN))
			fExplainer.Explain(fDevice, LockdownAdvice("") + kLockedDownWay);
		return;
	}
	// The kernel refuses to map a range that a driver of its own has claimed.
	std::string driver = SysfsBoundDriver(fRoot, fDevice);
	if (error != EINVAL || driver.empty() || !fExplainer.FirstTime(EXPLAIN_DRIVER_BOUND))
		return;
	fExplainer.Explain(fDevice,
					   DriverBoundAdvice(EscapedText(driver), fDevice.name, EscapedText(Folder())));
}


std::string
SysfsAccess::Folder() const
{
	return fRoot + "/" + fDevice.name;
}


// #pragma mark - What saa713x-list shows


void
SysfsAccess::Examine(const std::string& lockdown, access_report* report)
{
	std::string driver = EscapedText(SysfsBoundDriver(fRoot, fDevice));
	if (!driver.empty())
		report->AddObstacle(kDriverBoundKind, DriverBoundAdvice(driver, fDevice.name, Folder()));
	ExamineHolder(report);
	ExamineConfigRead(report);
	ExamineConfigWrite(lockdown, report);
	ExamineMapping(lockdown, report);
	SuggestVFIO(report);
	SuggestModule(report);
}


// A program driving the card through sysfs holds the lock of its file, which the kernel's list
// of locks shows without the lock being taken.
void
SysfsAccess::ExamineHolder(access_report* report) const
{
	std::string path = SysfsPath(fRoot, fDevice, kCardLockFile);
	card_holder holder{0, ""};
	if (FindLockHolder(path, fProcRoot, &holder))
		report->AddObstacle(kHeldKind, SysfsHeldAdvice(&holder, EscapedText(path)));
}


// Reads the whole configuration space, as far as the kernel shows it (the first 64 bytes only
// to a process without CAP_SYS_ADMIN), and the power state from it; where the kernel shows too
// little, the power state comes from its own file.
void
SysfsAccess::ExamineConfigRead(access_report* report) const
{
	report->SetField(kPowerLabel, kPowerKey, "unknown");
	int error;
	int fd = OpenSysfsFile(SysfsPath(fRoot, fDevice, "config"), O_RDONLY, &error);
	if (fd < 0) {
		report->SetField(kConfigReadLabel, kConfigReadKey, "no");
		report->AddObstacle(
			kConfigUnreadableKind,
			FormattedText("cannot read its configuration: %s", SysfsErrorText(error)));
		return;
	}
	uint8 config[kConfigSpaceSize];
	ssize_t done = pread(fd, config, sizeof(config), 0);
	error = errno;
	close(fd);

	if (done < 0) {
		report->SetField(kConfigReadLabel, kConfigReadKey, "no");
		report->AddObstacle(kConfigUnreadableKind,
							FormattedText("cannot read its configuration: %s", strerror(error)));
	} else if (static_cast<size_t>(done) < sizeof(config)) {
		report->SetField(kConfigReadLabel, kConfigReadKey,
						 FormattedText("in part (%zd of %zu bytes)", done, sizeof(config)));
		if (ReadsWholeConfig())
			report->AddObstacle(kConfigShortKind, ConfigShortAdvice(static_cast<uint64>(done)));
		else
			report->AddObstacle(kConfigPartKind,
								ConfigReadRootAdvice(static_cast<uint32>(done > 0 ? done - 1 : 0)));
	} else {
		report->SetField(kConfigReadLabel, kConfigReadKey, "yes");
	}

	std::string kernelState = SysfsPowerState(fRoot, fDevice);
	if (done > PCI_PM_CONTROL)
		report->SetField(kPowerLabel, kPowerKey,
						 FormattedText("D%u", config[PCI_PM_CONTROL] & kPMStateMask));
	else if (!kernelState.empty())
		report->SetField(kPowerLabel, kPowerKey, kernelState);
}


// Opening the file for writing is the check; nothing is written.
void
SysfsAccess::ExamineConfigWrite(const std::string& lockdown, access_report* report) const
{
	report->SetField(kConfigWriteLabel, kConfigWriteKey, "no");
	if (!lockdown.empty()) {
		report->AddObstacle(kLockdownKind, LockdownAdvice(lockdown));
		return;
	}
	int error;
	int fd = OpenSysfsFile(SysfsPath(fRoot, fDevice, "config"), O_WRONLY, &error);
	if (fd < 0) {
		if (IsPermissionError(error))
			report->AddObstacle(kConfigWriteRootKind, ConfigWriteRootAdvice());
		else
			report->AddObstacle(kConfigUnwritableKind,
								FormattedText("cannot open its configuration for writing: %s",
											  SysfsErrorText(error)));
		return;
	}
	close(fd);
	report->SetField(kConfigWriteLabel, kConfigWriteKey, "yes");
}


// Maps the first page of the register window, as the card's bring-up would, and unmaps it
// untouched.
void
SysfsAccess::ExamineMapping(const std::string& lockdown, access_report* report) const
{
	report->SetField(kMappingLabel, kMappingKey, "no");
	if (!ExamineBaseRegister(fDevice.info, report) || !ExamineBaseRegisterPlace(report))
		return;
	if (!lockdown.empty()) {
		report->AddObstacle(kLockdownKind, LockdownAdvice(lockdown));
		return;
	}

	int error;
	int fd = OpenSysfsFile(SysfsPath(fRoot, fDevice, "resource0"), O_RDWR, &error);
	if (fd < 0) {
		if (IsPermissionError(error))
			report->AddObstacle(kMapRootKind, MapRootAdvice(Folder()));
		else
			report->AddObstacle(
				kResourceUnopenableKind,
				FormattedText("cannot open its resource0 file: %s", SysfsErrorText(error)));
		return;
	}
	// The stand-in maps only a file that covers the whole register, as a mapping past the
	// file's end would fault at the first access.
	struct stat status;
	uint32 size = fDevice.info.u.h0.base_register_sizes[0];
	if (fstat(fd, &status) == 0 && status.st_size < static_cast<off_t>(size)) {
		close(fd);
		report->AddObstacle(
			kShortResourceKind,
			FormattedText(kListShortResourceText, static_cast<long long>(status.st_size), size));
		return;
	}
	void* mapped = mmap(nullptr, B_PAGE_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	error = errno;
	close(fd);
	if (mapped != MAP_FAILED) {
		munmap(mapped, B_PAGE_SIZE);
		report->SetField(kMappingLabel, kMappingKey, "yes");
		return;
	}
	// A kernel that keeps claimed memory to its drivers refuses the mapping of a bound card;
	// the bound driver is already an obstacle of its own.
	if (error == EINVAL && report->HasObstacle(kDriverBoundKind))
		return;
	if (error == EPERM)
		report->AddObstacle(kMapRefusedKind, "the kernel refuses the mapping of the card's "
											 "registers even to this user (a kernel locked "
											 "down?)");
	else
		report->AddObstacle(
			kMapRefusedKind,
			FormattedText("the kernel refuses the mapping of the card's registers: %s",
						  strerror(error)));
}


// Whether base register 0 in the configuration space names the kernel's window, as the mapping
// checks it first; a configuration this user cannot read that far tells nothing.
bool
SysfsAccess::ExamineBaseRegisterPlace(access_report* report) const
{
	int error;
	int fd = OpenSysfsFile(SysfsPath(fRoot, fDevice, "config"), O_RDONLY, &error);
	if (fd < 0)
		return true;
	uint8 bytes[kConfigBaseRegisterSize];
	ssize_t done = pread(fd, bytes, sizeof(bytes), kConfigBaseRegisters);
	close(fd);
	if (done != static_cast<ssize_t>(sizeof(bytes)))
		return true;
	uint32 value = 0;
	for (int i = sizeof(bytes) - 1; i >= 0; i--)
		value = (value << 8) | bytes[i];
	uint32 window = fDevice.info.u.h0.base_registers[0];
	uint32 found = BaseRegisterAddress(value, fDevice.info.u.h0.base_register_flags[0]);
	if (found == window)
		return true;
	report->AddObstacle(kMovedBarKind, BaseRegisterMovedAdvice(0, found, window, false, Folder()));
	return false;
}


// Where only the sysfs files' permissions or lockdown stand in the way, the VFIO way does not:
// the commands that bind the card to vfio-pci and give its group to the user, or why the
// machine cannot take that way.
void
SysfsAccess::SuggestVFIO(access_report* report) const
{
	bool cured = false;
	for (const char* kind : kVFIOCuresKinds)
		cured = cured || report->HasObstacle(kind);
	if (!cured)
		return;
	std::string group = EscapedText(SysfsIOMMUGroup(fRoot, fDevice));
	if (group.empty()) {
		report->AddObstacle(kNoIOMMUKind, kNoIOMMUText);
		return;
	}
	std::string owner = geteuid() != 0
							? FormattedText(kVFIOOwnerText, fVFIOFolder.c_str(), group.c_str())
							: std::string();
	report->AddObstacle(kVFIOWayKind,
						FormattedText(kVFIOWayText, RootCommandPrefix(), RootCommandPrefix(),
									  fRoot.c_str(), fDevice.name.c_str(), fDevice.name.c_str(),
									  RootCommandPrefix(), owner.c_str()));
}


// Where the module is loaded, it too takes the root-only and lockdown obstacles out of the way:
// the commands that bind the card to it.
void
SysfsAccess::SuggestModule(access_report* report) const
{
	bool cured = false;
	for (const char* kind : kVFIOCuresKinds)
		cured = cured || report->HasObstacle(kind);
	std::string bus = fRoot.substr(0, fRoot.find_last_of('/'));
	struct stat folder;
	std::string driver = bus + "/drivers/" + kModuleDriver;
	if (!cured || stat(driver.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
		return;
	report->AddObstacle(kModuleWayKind,
						FormattedText(kModuleWayText, RootCommandPrefix(), fRoot.c_str(),
									  fDevice.name.c_str(), fDevice.name.c_str(),
									  RootCommandPrefix(), bus.c_str()));
}
