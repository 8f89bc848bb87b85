// The real-hardware kernel stand-in, on Linux's PCI sysfs tree.
#include "SAA713x_SysfsDriver.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Device.h"
#include "DeviceSelection.h"
#include "FormattedText.h"
#include "KernelKit.h"
#include "RequestContract.h"
#include "SysfsAdvice.h"

namespace {

// Readers without CAP_SYS_ADMIN see only the first 64 bytes of the configuration space.
const uint32 kUnprivilegedConfigSize = 64;
const uint32 kConfigAccessMax = 4;

// The page map holds one 64-bit entry per virtual page.
const uint64 kPagemapPresent = 1ULL << 63;
const uint64 kPagemapFrameMask = (1ULL << 55) - 1;
const uint64 kPhysicalMax32 = 0xFFFFFFFF;

const status_t kNoDevice = B_ERROR;

// The stand-in's words after the shared advice of a kernel that refuses a configuration write
// or a mapping with EPERM.
const char* const kLockedDownWay =
	"; VFIO is not refused: bind the card to vfio-pci (saa713x-list says how)";
const char* const kLockLimitText = "saa713x: locking memory needs CAP_IPC_LOCK or a memory-lock "
								   "limit (ulimit -l) that covers it\n";
const char* const kPagemapRootText = "saa713x: physical addresses need root (CAP_SYS_ADMIN)\n";
const char* const kDomainClashText =
	"saa713x: %s and %s are at the same bus position in two PCI domains; a configuration "
	"request names no domain, so those to %02x:%02x.%x are refused: choose one card with "
	"SAA713X_PCI_DEVICE=%s (or =%s)\n";
const char* const kNotRegularText =
	"saa713x: %s: its %s file is not a regular file, as sysfs files are; it is not opened\n";
const char* const kNoSupportedChipText = "saa713x: no supported chip (SAA7130, SAA7133, SAA7134 "
										 "or SAA7135) among the %zu PCI %s under %s; "
										 "saa713x-list says more\n";
const char* const kShortResourceText = "saa713x: %s: its %s file holds %llu bytes, fewer than "
									   "the 0x%X of base register %d; it is not mapped\n";

int
OpenHook(void* context, const char*, int, void** cookie)
{
	static_cast<SAA713xSysfsDriver*>(context)->Opened();
	*cookie = context;
	return 0;
}


void
CloseHook(void* cookie)
{
	static_cast<SAA713xSysfsDriver*>(cookie)->Closed();
}


status_t
ControlHook(void* cookie, uint32 op, void* buffer, size_t length)
{
	return static_cast<SAA713xSysfsDriver*>(cookie)->Control(op, buffer, length);
}


const device_hooks sHooks = {OpenHook, CloseHook, ControlHook};


// Closes a descriptor when it goes out of scope.
class ScopedDescriptor {
public:
	explicit ScopedDescriptor(int fd) : fFD(fd) {}
	~ScopedDescriptor() { close(fFD); }
	ScopedDescriptor(const ScopedDescriptor&) = delete;
	ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;

private:
	int fFD;
};


bool
IsPermissionError(int error)
{
	return error == EACCES || error == EPERM;
}


int
ProtectionOf(uint32 protection)
{
	int result = PROT_NONE;
	if ((protection & B_READ_AREA) != 0)
		result |= PROT_READ;
	if ((protection & B_WRITE_AREA) != 0)
		result |= PROT_WRITE;
	return result;
}


// Whether locking size bytes failed for want of privilege or of a large enough limit.
bool
IsLockLimitError(int error, uint32 size)
{
	if (error == EPERM)
		return true;
	struct rlimit limit;
	return error == ENOMEM && getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur < size;
}

} // namespace


// #pragma mark - Construction


SAA713xSysfsDriver::SAA713xSysfsDriver(const char* root, const char* pagemapPath,
									   VFIOCalls& vfioCalls, const char* vfioFolder,
									   const char* procRoot)
	: fRoot(root), fPagemapPath(pagemapPath), fProcRoot(procRoot), fScanned(false),
	  fVFIO(root, vfioCalls, vfioFolder), fOpenCount(0), fExplained(0)
{}


SAA713xSysfsDriver::~SAA713xSysfsDriver()
{
	for (const auto& mapping : fMappings)
		ReleaseMapping(mapping.second);
	if (!fPublishedPath.empty())
		unpublish_device(fPublishedPath.c_str(), this);
}


void
SAA713xSysfsDriver::Publish(const char* path, device_publisher publish)
{
	fPublishedPath = path;
	publish(path, &sHooks, this);
}


void
SAA713xSysfsDriver::Opened()
{
	std::lock_guard<std::mutex> lock(fLock);
	fOpenCount++;
}


void
SAA713xSysfsDriver::Closed()
{
	std::lock_guard<std::mutex> lock(fLock);
	fOpenCount--;
	LetGoIfIdle();
}


status_t
SAA713xSysfsDriver::Control(uint32 op, void* buffer, size_t length)
{
	if (CheckRequestBlock(op, buffer, length) != B_OK)
		return B_BAD_VALUE;

	std::lock_guard<std::mutex> lock(fLock);
	ScanIfNeeded();

	switch (op) {
	case DRIVER_GET_PCI_INFO:
		return GetPCIInfo(static_cast<pci_info_args*>(buffer));
	case DRIVER_GET_PCI_CONFIG:
		return GetPCIConfig(static_cast<pci_config_args*>(buffer));
	case DRIVER_SET_PCI_CONFIG:
		return SetPCIConfig(static_cast<pci_config_args*>(buffer));
	case DRIVER_MAP_MEMORY:
		return MapMemory(static_cast<memory_args*>(buffer));
	case DRIVER_UNMAP_MEMORY:
		return UnmapMemory(static_cast<memory_args*>(buffer));
	case DRIVER_LOCK_MEMORY:
		return LockMemory(static_cast<memory_args*>(buffer));
	case DRIVER_UNLOCK_MEMORY:
		return UnlockMemory(static_cast<memory_args*>(buffer));
	case DRIVER_GET_PHYSICAL_ADDRESS:
		return GetPhysicalAddress(static_cast<memory_args*>(buffer));
	default:
		return B_BAD_VALUE;
	}
}


bool
SAA713xSysfsDriver::ListedPosition(int32 index, sysfs_pci_address* position)
{
	std::lock_guard<std::mutex> lock(fLock);
	ScanIfNeeded();
	if (index < 0 || static_cast<size_t>(index) >= fDevices.size())
		return false;
	*position = fDevices[index].address;
	return true;
}


// #pragma mark - Requests


status_t
SAA713xSysfsDriver::GetPCIInfo(pci_info_args* args)
{
	if (CheckInfoRequest(*args) != B_OK)
		return B_BAD_VALUE;
	args->status = kNoDevice;
	if (args->index < 0 || static_cast<size_t>(args->index) >= fDevices.size()) {
		if (args->index >= 0)
			ExplainNoSupportedChip();
		return B_OK;
	}

	memcpy(args->info, &fDevices[args->index].info, sizeof(pci_info));
	args->status = B_OK;
	return B_OK;
}


status_t
SAA713xSysfsDriver::GetPCIConfig(pci_config_args* args)
{
	const sysfs_device* device;
	status_t status = FindConfigDevice(args, &device);
	if (status != B_OK)
		return status;
	if (fVFIO.Serves(*device))
		return fVFIO.ReadConfig(*device, args->offset, args->size, &args->value);
	status = HoldCard(*device);
	if (status != B_OK)
		return status;

	int fd = OpenDeviceFile(*device, "config", O_RDONLY);
	if (fd < 0)
		return StatusForErrno(errno);
	ScopedDescriptor descriptor(fd);

	uint8 bytes[kConfigAccessMax];
	ssize_t done = pread(fd, bytes, args->size, args->offset);
	if (done < 0)
		return StatusForErrno(errno);
	if (done != args->size) {
		// The access lies inside the configuration space; past byte 63 a short read is the
		// kernel hiding the rest from an unprivileged reader.
		if (args->offset + args->size <= kUnprivilegedConfigSize)
			return B_IO_ERROR;
		if (FirstTime(EXPLAIN_CONFIG_READ_ROOT))
			Explain(*device, ConfigReadRootAdvice(kUnprivilegedConfigSize - 1));
		return B_PERMISSION_DENIED;
	}

	uint32 value = 0;
	for (int i = args->size - 1; i >= 0; i--)
		value = (value << 8) | bytes[i];
	args->value = value;
	return B_OK;
}


status_t
SAA713xSysfsDriver::SetPCIConfig(pci_config_args* args)
{
	const sysfs_device* device;
	status_t status = FindConfigDevice(args, &device);
	if (status != B_OK)
		return status;
	if (!IsSupportedChip(device->info.vendor_id, device->info.device_id))
		return B_NOT_ALLOWED;
	if (fVFIO.Serves(*device))
		return fVFIO.WriteConfig(*device, args->offset, args->size, args->value);
	status = HoldCard(*device);
	if (status != B_OK)
		return status;

	int fd = OpenDeviceFile(*device, "config", O_WRONLY);
	if (fd < 0) {
		int error = errno;
		if (IsPermissionError(error) && FirstTime(EXPLAIN_CONFIG_WRITE_ROOT))
			Explain(*device, ConfigWriteRootAdvice());
		return StatusForErrno(error);
	}
	ScopedDescriptor descriptor(fd);

	uint8 bytes[kConfigAccessMax];
	for (int i = 0; i < args->size; i++)
		bytes[i] = static_cast<uint8>(args->value >> (8 * i));
	ssize_t done = pwrite(fd, bytes, args->size, args->offset);
	if (done < 0) {
		int error = errno;
		if (error == EPERM && FirstTime(EXPLAIN_LOCKED_DOWN))
			Explain(*device, LockdownAdvice("") + kLockedDownWay);
		return StatusForErrno(error);
	}
	return done == args->size ? B_OK : B_IO_ERROR;
}


status_t
SAA713xSysfsDriver::MapMemory(memory_args* args)
{
	args->virtual_address = nullptr;
	if (CheckMapRequest(*args) != B_OK)
		return B_BAD_VALUE;
	std::string name = AreaName(args->name);
	if (fMappings.count(name) != 0)
		return B_NAME_IN_USE;
	int protection = ProtectionOf(args->protection);

	uint64 start = args->physical_address;
	uint64 length = MappedLength(*args);
	const sysfs_device* device;
	int index;
	sysfs_base_register bar;
	if (!FindBaseRegister(start, length, &device, &index, &bar))
		return B_BAD_VALUE;

	bool throughVFIO = fVFIO.Serves(*device);
	status_t status = throughVFIO ? B_OK : HoldCard(*device);
	if (status != B_OK)
		return status;
	void* address;
	status = throughVFIO ? fVFIO.Map(*device, index, bar, start, length, protection, &address)
						 : MapResource(*device, index, bar, start - PageStart(bar.address), length,
									   protection, &address);
	if (status != B_OK)
		return status;

	fMappings[name] = sysfs_mapping{address, static_cast<size_t>(length)};
	args->virtual_address = address;
	return B_OK;
}


status_t
SAA713xSysfsDriver::UnmapMemory(memory_args* args)
{
	if (CheckUnmapRequest(*args) != B_OK)
		return B_BAD_VALUE;
	auto found = fMappings.find(AreaName(args->name));
	if (found == fMappings.end())
		return B_NAME_NOT_FOUND;

	ReleaseMapping(found->second);
	fMappings.erase(found);
	LetGoIfIdle();
	return B_OK;
}


status_t
SAA713xSysfsDriver::LockMemory(memory_args* args)
{
	if (CheckLockRequest(*args) != B_OK)
		return B_BAD_VALUE;
	if (mlock(args->virtual_address, args->size) == 0)
		return B_OK;

	int error = errno;
	if (IsLockLimitError(error, args->size) && FirstTime(EXPLAIN_LOCK_LIMIT))
		fputs(kLockLimitText, stderr);
	return StatusForErrno(error);
}


status_t
SAA713xSysfsDriver::UnlockMemory(memory_args* args)
{
	if (CheckLockRequest(*args) != B_OK)
		return B_BAD_VALUE;
	if (munlock(args->virtual_address, args->size) == 0)
		return B_OK;
	return StatusForErrno(errno);
}


status_t
SAA713xSysfsDriver::GetPhysicalAddress(memory_args* args)
{
	args->physical_address = 0;
	if (CheckPhysicalAddressRequest(*args) != B_OK)
		return B_BAD_VALUE;
	uint64 address = reinterpret_cast<uintptr_t>(args->virtual_address);

	int fd = open(fPagemapPath.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return StatusForErrno(errno);
	ScopedDescriptor descriptor(fd);

	uint64 entry;
	ssize_t done = pread(fd, &entry, sizeof(entry), (address / B_PAGE_SIZE) * sizeof(entry));
	if (done < 0)
		return StatusForErrno(errno);
	if (done != sizeof(entry) || (entry & kPagemapPresent) == 0)
		return B_BAD_VALUE;

	// The kernel shows frame number 0 to processes without CAP_SYS_ADMIN.
	uint64 frame = entry & kPagemapFrameMask;
	if (frame == 0) {
		if (FirstTime(EXPLAIN_PAGEMAP_ROOT))
			fputs(kPagemapRootText, stderr);
		return B_PERMISSION_DENIED;
	}
	// The answer has 32 bits; a frame above them cannot be told.
	if (frame > kPhysicalMax32 / B_PAGE_SIZE)
		return B_BAD_VALUE;

	args->physical_address = static_cast<uint32>(frame * B_PAGE_SIZE + address % B_PAGE_SIZE);
	return B_OK;
}


// #pragma mark - The sysfs tree


void
SAA713xSysfsDriver::ScanIfNeeded()
{
	if (fScanned)
		return;
	ScanDevices();
	fScanned = true;
}


// Lists the devices whose record can be read, in bus order; a device with a missing or
// garbled file gets no index, so that the indices go on to the devices after it. The choice of
// SAA713X_PCI_DEVICE is made among the devices listed, so that naming one left out is said.
void
SAA713xSysfsDriver::ScanDevices()
{
	for (sysfs_device& device : ListSysfsDevices(fRoot)) {
		if (FillInfo(device, &device.info) == B_OK)
			fDevices.push_back(device);
	}
	ApplyDeviceSelection(&fDevices, [](const sysfs_device& device) { return device.address; });
}


// A search asks past the end of the list only when it found no card in it: says so once when
// no listed device is a supported chip. An empty list that SAA713X_PCI_DEVICE made has been
// explained already.
void
SAA713xSysfsDriver::ExplainNoSupportedChip()
{
	if (fDevices.empty() && DeviceSelectionValue() != nullptr)
		return;
	for (const sysfs_device& device : fDevices) {
		if (IsSupportedChip(device.info.vendor_id, device.info.device_id))
			return;
	}
	if (FirstTime(EXPLAIN_NO_SUPPORTED_CHIP))
		fprintf(stderr, kNoSupportedChipText, fDevices.size(),
				fDevices.size() == 1 ? "device" : "devices", fRoot.c_str());
}


std::string
SAA713xSysfsDriver::PathOf(const sysfs_device& device, const char* file) const
{
	return SysfsPath(fRoot, device, file);
}


status_t
SAA713xSysfsDriver::FillInfo(const sysfs_device& device, pci_info* info) const
{
	int error = ReadSysfsRecord(fRoot, device, info);
	return error == 0 ? B_OK : StatusForErrno(error);
}


// The one listed device at the block's bus position, for an access inside the configuration
// space. The block names no domain: a position that two listed devices share in two domains is
// refused, and the first refusal says how to list one of them alone.
status_t
SAA713xSysfsDriver::FindConfigDevice(const pci_config_args* args, const sysfs_device** device)
{
	if (CheckConfigAccess(*args) != B_OK)
		return B_BAD_VALUE;

	const sysfs_device* found = nullptr;
	for (const sysfs_device& candidate : fDevices) {
		if (candidate.address.bus != args->bus || candidate.address.device != args->device ||
			candidate.address.function != args->function)
			continue;
		if (found != nullptr) {
			if (FirstTime(EXPLAIN_DOMAIN_CLASH))
				fprintf(stderr, kDomainClashText, found->name.c_str(), candidate.name.c_str(),
						args->bus, args->device, args->function, found->name.c_str(),
						candidate.name.c_str());
			return B_BAD_VALUE;
		}
		found = &candidate;
	}
	if (found == nullptr)
		return B_BAD_VALUE;
	*device = found;
	return B_OK;
}


// A supported card is held from the first request to it on: another program holding it refuses
// the request, which the first refusal explains, and every request to the card after it until
// the device is let go, so that a program never goes on with a card it was refused midway. A user
// who cannot open the lock's file cannot drive the card through sysfs either: the request goes
// on to its own answer.
status_t
SAA713xSysfsDriver::HoldCard(const sysfs_device& device)
{
	if (!IsSupportedChip(device.info.vendor_id, device.info.device_id))
		return B_OK;
	if (fRefused.count(device.name) != 0)
		return StatusForErrno(EBUSY);
	std::unique_ptr<SysfsCardLock>& held = fHeld[device.name];
	if (held == nullptr)
		held = std::make_unique<SysfsCardLock>();
	std::string path = PathOf(device, kCardLockFile);
	int error = held->Take(path);
	if (error != EWOULDBLOCK)
		return B_OK;

	fRefused.insert(device.name);
	if (FirstTime(EXPLAIN_HELD)) {
		card_holder holder{0, ""};
		bool found = FindLockHolder(path, fProcRoot, &holder);
		Explain(device, SysfsHeldAdvice(found ? &holder : nullptr, EscapedText(path)));
	}
	return StatusForErrno(EBUSY);
}


// The cards are let go once no descriptor is open on the device and nothing is mapped; a card
// refused then is tried again, and explained again, at the next request.
void
SAA713xSysfsDriver::LetGoIfIdle()
{
	if (fOpenCount > 0 || !fMappings.empty())
		return;
	fHeld.clear();
	fRefused.clear();
	fExplained &= ~(1u << EXPLAIN_HELD);
}


// Opens one of the device's files without blocking; -1 with errno set when it cannot be
// opened or is no regular file, which is said once.
int
SAA713xSysfsDriver::OpenDeviceFile(const sysfs_device& device, const char* file, int flags)
{
	int error;
	int fd = OpenSysfsFile(PathOf(device, file), flags, &error);
	if (error == kSysfsNotRegular && FirstTime(EXPLAIN_NOT_REGULAR))
		fprintf(stderr, kNotRegularText, device.name.c_str(), file);
	errno = error;
	return fd;
}


// Finds the memory base register whose pages hold length bytes from start. Mappings are made
// of whole pages, so a register smaller than a page grants the page it lies in; where the
// registers of several devices share that page, the mapping is the supported chip's, the
// device this driver serves, and otherwise the first one's in bus order.
bool
SAA713xSysfsDriver::FindBaseRegister(uint64 start, uint64 length, const sysfs_device** device,
									 int* index, sysfs_base_register* bar) const
{
	bool found = false;
	for (const sysfs_device& candidate : fDevices) {
		const pci_info& info = candidate.info;
		for (int i = 0; i < kPCIBaseRegisterCount; i++) {
			if (!MapFitsBaseRegister(start, length, info.u.h0.base_registers[i],
									 info.u.h0.base_register_sizes[i],
									 info.u.h0.base_register_flags[i]))
				continue;
			if (found && !IsSupportedChip(info.vendor_id, info.device_id))
				continue;
			*device = &candidate;
			*index = i;
			*bar =
				sysfs_base_register{info.u.h0.base_registers[i], info.u.h0.base_register_sizes[i],
									info.u.h0.base_register_flags[i]};
			if (IsSupportedChip(info.vendor_id, info.device_id))
				return true;
			found = true;
		}
	}
	return found;
}


// Maps length bytes of the base register's resource file from offset (counted from the page
// that holds the register's start, as the file counts).
status_t
SAA713xSysfsDriver::MapResource(const sysfs_device& device, int index,
								const sysfs_base_register& bar, uint64 offset, size_t length,
								int protection, void** address)
{
	std::string file = "resource" + std::to_string(index);
	int mode = (protection & PROT_WRITE) != 0 ? O_RDWR : O_RDONLY;
	int fd = OpenDeviceFile(device, file.c_str(), mode);
	if (fd < 0) {
		int error = errno;
		if (IsPermissionError(error) && FirstTime(EXPLAIN_MAP_ROOT))
			Explain(device, MapRootAdvice(EscapedText(fRoot + "/" + device.name)));
		return StatusForErrno(error);
	}
	ScopedDescriptor descriptor(fd);

	// The file must cover the whole register, and the mapping must lie within the file's
	// pages, so that no access through it can fall past the file's end.
	struct stat status;
	if (fstat(fd, &status) != 0)
		return StatusForErrno(errno);
	uint64 fileSize = status.st_size > 0 ? static_cast<uint64>(status.st_size) : 0;
	if (fileSize < bar.size) {
		if (FirstTime(EXPLAIN_SHORT_RESOURCE))
			fprintf(stderr, kShortResourceText, device.name.c_str(), file.c_str(),
					static_cast<unsigned long long>(fileSize), bar.size, index);
		return B_BAD_VALUE;
	}
	if (offset + length > PageEnd(fileSize))
		return B_BAD_VALUE;

	void* mapped = mmap(nullptr, length, protection, MAP_SHARED, fd, static_cast<off_t>(offset));
	if (mapped == MAP_FAILED) {
		int error = errno;
		ExplainMapFailure(device, error);
		return StatusForErrno(error);
	}
	*address = mapped;
	return B_OK;
}


// One line of the stand-in about a card: its name, then what stands in the way.
void
SAA713xSysfsDriver::Explain(const sysfs_device& device, const std::string& advice) const
{
	fprintf(stderr, "saa713x: %s: %s\n", device.name.c_str(), advice.c_str());
}


void
SAA713xSysfsDriver::ExplainMapFailure(const sysfs_device& device, int error)
{
	if (error == EPERM) {
		if (FirstTime(EXPLAIN_LOCKED_DOWN))
			Explain(device, LockdownAdvice("") + kLockedDownWay);
		return;
	}
	// The kernel refuses to map a range that a driver of its own has claimed.
	std::string driver = SysfsBoundDriver(fRoot, device);
	if (error != EINVAL || driver.empty() || !FirstTime(EXPLAIN_DRIVER_BOUND))
		return;
	Explain(device, DriverBoundAdvice(EscapedText(driver), device.name,
									  EscapedText(fRoot + "/" + device.name)));
}


void
SAA713xSysfsDriver::ReleaseMapping(const sysfs_mapping& mapping)
{
	if (!fVFIO.Unmap(mapping.address))
		munmap(mapping.address, mapping.length);
}


bool
SAA713xSysfsDriver::FirstTime(explanation cause)
{
	uint32 bit = 1u << cause;
	if ((fExplained & bit) != 0)
		return false;
	fExplained |= bit;
	return true;
}
