// The real-hardware kernel stand-in, on Linux's PCI sysfs tree.
#include "kernel/hardware/SAA713x_HardwareDriver.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kernel/DeviceSelection.h"
#include "kernel/RequestContract.h"
#include "kernel/hardware/AccessChoice.h"
#include "kernel/node/NodeAccess.h"
#include "platform/Device.h"
#include "platform/FormattedText.h"
#include "platform/KernelKit.h"

namespace {

// The page map holds one 64-bit entry per virtual page.
const uint64 kPagemapPresent = 1ULL << 63;
const uint64 kPagemapFrameMask = (1ULL << 55) - 1;
const uint64 kPhysicalMax32 = 0xFFFFFFFF;

const status_t kNoDevice = B_ERROR;

const char* const kLockLimitText = "saa713x: locking memory needs CAP_IPC_LOCK or a memory-lock "
								   "limit (ulimit -l) that covers it\n";
const char* const kPagemapRootText = "saa713x: physical addresses need root (CAP_SYS_ADMIN)\n";
const char* const kDomainClashText =
	"saa713x: %s and %s are at the same bus position in two PCI domains; a configuration "
	"request names no domain, so those to %02x:%02x.%x are refused: choose one card with "
	"SAA713X_PCI_DEVICE=%s (or =%s)\n";
const char* const kNoSupportedChipText = "saa713x: no supported chip (SAA7130, SAA7133, SAA7134 "
										 "or SAA7135) among the %zu PCI %s under %s; "
										 "saa713x-list says more\n";

// A descriptor of the published device: the stand-in's own, or the module's node, whose requests
// go to the kernel through the thin transport alone.
struct open_descriptor {
	SAA713xHardwareDriver* driver;
	int nodeFD;
};


int
OpenHook(void* context, const char*, int, void** cookie)
{
	SAA713xHardwareDriver* driver = static_cast<SAA713xHardwareDriver*>(context);
	int nodeFD;
	int error = driver->Open(&nodeFD);
	if (error != 0)
		return error;
	*cookie = new open_descriptor{driver, nodeFD};
	return 0;
}


void
CloseHook(void* cookie)
{
	open_descriptor* descriptor = static_cast<open_descriptor*>(cookie);
	if (descriptor->nodeFD >= 0)
		descriptor->driver->Calls().Close(descriptor->nodeFD);
	else
		descriptor->driver->Closed();
	delete descriptor;
}


status_t
ControlHook(void* cookie, uint32 op, void* buffer, size_t length)
{
	open_descriptor* descriptor = static_cast<open_descriptor*>(cookie);
	if (descriptor->nodeFD >= 0)
		return NodeControl(descriptor->driver->Calls(), descriptor->nodeFD, op, buffer, length);
	return descriptor->driver->Control(op, buffer, length);
}


const device_hooks sHooks = {OpenHook, CloseHook, ControlHook};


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


SAA713xHardwareDriver::SAA713xHardwareDriver(const char* root, const char* pagemapPath,
											 VFIOCalls& vfioCalls, const char* vfioFolder,
											 const char* procRoot, NodeCalls& nodeCalls,
											 const char* devFolder)
	: fRoot(root), fPagemapPath(pagemapPath), fProcRoot(procRoot), fNodeCalls(nodeCalls),
	  fDevFolder(devFolder), fScanned(false), fVFIO(root, vfioCalls, vfioFolder), fOpenCount(0)
{}


SAA713xHardwareDriver::~SAA713xHardwareDriver()
{
	for (const auto& mapping : fMappings)
		ReleaseMapping(mapping.second);
	if (!fPublishedPath.empty())
		unpublish_device(fPublishedPath.c_str(), this);
}


void
SAA713xHardwareDriver::Publish(const char* path, device_publisher publish)
{
	fPublishedPath = path;
	publish(path, &sHooks, this);
}


// The card that the card's search takes is the first supported chip listed.
int
SAA713xHardwareDriver::Open(int* nodeFD)
{
	std::lock_guard<std::mutex> lock(fLock);
	ScanIfNeeded();
	*nodeFD = -1;
	for (size_t i = 0; i < fDevices.size(); i++) {
		if (!IsSupportedChip(fDevices[i].info.vendor_id, fDevices[i].info.device_id))
			continue;
		NodeAccess* node = fAccess[i]->AsNode();
		if (node == nullptr)
			break;
		*nodeFD = node->OpenNode();
		return *nodeFD >= 0 ? 0 : errno;
	}
	fOpenCount++;
	return 0;
}


void
SAA713xHardwareDriver::Closed()
{
	std::lock_guard<std::mutex> lock(fLock);
	fOpenCount--;
	LetGoIfIdle();
}


status_t
SAA713xHardwareDriver::Control(uint32 op, void* buffer, size_t length)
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
SAA713xHardwareDriver::ListedPosition(int32 index, sysfs_pci_address* position)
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
SAA713xHardwareDriver::GetPCIInfo(pci_info_args* args)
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
SAA713xHardwareDriver::GetPCIConfig(pci_config_args* args)
{
	const sysfs_device* device;
	status_t status = FindConfigDevice(args, &device);
	if (status != B_OK)
		return status;
	return AccessOf(*device).ReadConfig(args->offset, args->size, &args->value);
}


status_t
SAA713xHardwareDriver::SetPCIConfig(pci_config_args* args)
{
	const sysfs_device* device;
	status_t status = FindConfigDevice(args, &device);
	if (status != B_OK)
		return status;
	if (!IsSupportedChip(device->info.vendor_id, device->info.device_id))
		return B_NOT_ALLOWED;
	return AccessOf(*device).WriteConfig(args->offset, args->size, args->value);
}


status_t
SAA713xHardwareDriver::MapMemory(memory_args* args)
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

	PCIAccess& access = AccessOf(*device);
	void* address;
	status_t status = access.Map(index, bar, start, length, protection, &address);
	if (status != B_OK)
		return status;

	fMappings[name] = sysfs_mapping{address, static_cast<size_t>(length), &access};
	args->virtual_address = address;
	return B_OK;
}


status_t
SAA713xHardwareDriver::UnmapMemory(memory_args* args)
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
SAA713xHardwareDriver::LockMemory(memory_args* args)
{
	if (CheckLockRequest(*args) != B_OK)
		return B_BAD_VALUE;
	if (mlock(args->virtual_address, args->size) == 0)
		return B_OK;

	int error = errno;
	if (IsLockLimitError(error, args->size) && fExplainer.FirstTime(EXPLAIN_LOCK_LIMIT))
		fputs(kLockLimitText, stderr);
	return StatusForErrno(error);
}


status_t
SAA713xHardwareDriver::UnlockMemory(memory_args* args)
{
	if (CheckLockRequest(*args) != B_OK)
		return B_BAD_VALUE;
	if (munlock(args->virtual_address, args->size) == 0)
		return B_OK;
	return StatusForErrno(errno);
}


status_t
SAA713xHardwareDriver::GetPhysicalAddress(memory_args* args)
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
		if (fExplainer.FirstTime(EXPLAIN_PAGEMAP_ROOT))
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
SAA713xHardwareDriver::ScanIfNeeded()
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
SAA713xHardwareDriver::ScanDevices()
{
	for (sysfs_device& device : ListSysfsDevices(fRoot)) {
		const char* file = "";
		int error = ReadSysfsRecord(fRoot, device, &device.info, &file);
		if (error == 0)
			fDevices.push_back(device);
		else
			fUnread.push_back(device.name + ": " + UnreadableRecordText(file, error));
	}
	ApplyDeviceSelection(&fDevices, [](const sysfs_device& device) { return device.address; });
	access_places places{fRoot, fProcRoot, &fVFIO, &fExplainer, &fNodeCalls, fDevFolder};
	for (const sysfs_device& device : fDevices)
		fAccess.push_back(ChooseAccess(places, device));
}


// A search asks past the end of the list only when it found no card in it: says so once when
// no listed device is a supported chip. An empty list that SAA713X_PCI_DEVICE made has been
// explained already.
void
SAA713xHardwareDriver::ExplainNoSupportedChip()
{
	if (fDevices.empty() && DeviceSelectionValue() != nullptr)
		return;
	for (const sysfs_device& device : fDevices) {
		if (IsSupportedChip(device.info.vendor_id, device.info.device_id))
			return;
	}
	if (!fExplainer.FirstTime(EXPLAIN_NO_SUPPORTED_CHIP))
		return;
	// Every device folder counts, as saa713x-list counts them, and those left out say why.
	size_t count = fDevices.size();
	if (DeviceSelectionValue() == nullptr) {
		for (const std::string& unread : fUnread)
			fprintf(stderr, "saa713x: %s\n", unread.c_str());
		count += fUnread.size();
	}
	fprintf(stderr, kNoSupportedChipText, count, count == 1 ? "device" : "devices", fRoot.c_str());
}


std::string
SAA713xHardwareDriver::PathOf(const sysfs_device& device, const char* file) const
{
	return SysfsPath(fRoot, device, file);
}


// The one listed device at the block's bus position, for an access inside the configuration
// space. The block names no domain: a position that two listed devices share in two domains is
// refused, and the first refusal says how to list one of them alone.
status_t
SAA713xHardwareDriver::FindConfigDevice(const pci_config_args* args, const sysfs_device** device)
{
	if (CheckConfigAccess(*args) != B_OK)
		return B_BAD_VALUE;

	std::vector<const sysfs_device*> at = DevicesAt(args->bus, args->device, args->function);
	if (at.empty())
		return B_BAD_VALUE;
	if (at.size() > 1) {
		if (fExplainer.FirstTime(EXPLAIN_DOMAIN_CLASH))
			fprintf(stderr, kDomainClashText, at[0]->name.c_str(), at[1]->name.c_str(), args->bus,
					args->device, args->function, at[0]->name.c_str(), at[1]->name.c_str());
		return B_BAD_VALUE;
	}
	*device = at[0];
	return B_OK;
}


// The listed devices at a bus position, in every domain, in the list's order.
std::vector<const sysfs_device*>
SAA713xHardwareDriver::DevicesAt(uint8 bus, uint8 device, uint8 function) const
{
	std::vector<const sysfs_device*> at;
	for (const sysfs_device& candidate : fDevices) {
		if (candidate.address.bus == bus && candidate.address.device == device &&
			candidate.address.function == function)
			at.push_back(&candidate);
	}
	return at;
}


std::vector<std::string>
SAA713xHardwareDriver::PositionSharers(const sysfs_pci_address& address)
{
	std::lock_guard<std::mutex> lock(fLock);
	ScanIfNeeded();
	std::vector<std::string> sharers;
	for (const sysfs_device* other : DevicesAt(address.bus, address.device, address.function)) {
		if (other->address.domain != address.domain)
			sharers.push_back(other->name);
	}
	return sharers;
}


// The cards are let go once no descriptor is open on the device and nothing is mapped.
void
SAA713xHardwareDriver::LetGoIfIdle()
{
	if (fOpenCount > 0 || !fMappings.empty())
		return;
	for (const auto& access : fAccess)
		access->LetGo();
}


// Finds the memory base register whose pages hold length bytes from start. Mappings are made
// of whole pages, so a register smaller than a page grants the page it lies in; where the
// registers of several devices share that page, the mapping is the supported chip's, the
// device this driver serves, and otherwise the first one's in bus order.
bool
SAA713xHardwareDriver::FindBaseRegister(uint64 start, uint64 length, const sysfs_device** device,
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


void
SAA713xHardwareDriver::ReleaseMapping(const sysfs_mapping& mapping)
{
	mapping.access->Unmap(mapping.address, mapping.length);
}


PCIAccess&
SAA713xHardwareDriver::AccessOf(const sysfs_device& device) const
{
	return *fAccess[&device - fDevices.data()];
}
