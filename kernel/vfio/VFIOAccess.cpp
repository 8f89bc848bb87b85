// The VFIO way to a card.
#include "kernel/vfio/VFIOAccess.h"

#include <cerrno>
#include <cstring>

#include "kernel/vfio/VFIODevice.h"
#include "platform/FormattedText.h"

namespace {

// The words that name what stands in the way of a card in saa713x-list's machine-readable form.
const char* const kVFIONoGroupKind = "vfio-no-group";
const char* const kVFIOGroupAccessKind = "vfio-group-access";
const char* const kVFIOGroupBusyKind = "vfio-group-busy";
const char* const kVFIONotViableKind = "vfio-not-viable";
const char* const kVFIOUnavailableKind = "vfio-unavailable";

const char* const kVFIOGroupLabel = "VFIO group";
const char* const kVFIOGroupKey = "VFIOGroup";
const char* const kVFIOOpenLabel = "open VFIO group";
const char* const kVFIOOpenKey = "VFIOGroupOpens";
const char* const kThroughVFIO = "through VFIO";

} // namespace


VFIOAccess::VFIOAccess(VFIOCards& cards, const sysfs_device& device)
	: fCards(cards), fDevice(device)
{}


status_t
VFIOAccess::ReadConfig(uint32 offset, uint32 size, uint32* value)
{
	return fCards.ReadConfig(fDevice, offset, size, value);
}


status_t
VFIOAccess::WriteConfig(uint32 offset, uint32 size, uint32 value)
{
	return fCards.WriteConfig(fDevice, offset, size, value);
}


status_t
VFIOAccess::Map(int index, const sysfs_base_register& bar, uint64 start, size_t length,
				int protection, void** address)
{
	return fCards.Map(fDevice, index, bar, start, length, protection, address);
}


void
VFIOAccess::Unmap(void* address, size_t)
{
	fCards.Unmap(address);
}


// The kernel lets the group go with its last descriptor, which the cards keep open.
void
VFIOAccess::LetGo()
{}


// The group is opened and checked as the requests would, but not the device, since opening it
// resets the card and vfio-pci sets its power state. The sysfs files are left alone; the power
// state is the kernel's word, which a read of the configuration would change by waking a card
// vfio-pci keeps in D3hot.
void
VFIOAccess::Examine(const std::string&, access_report* report)
{
	const std::string& root = fCards.Root();
	const std::string& folder = fCards.Folder();
	std::string group = EscapedText(SysfsIOMMUGroup(root, fDevice));
	report->SetField(kVFIOGroupLabel, kVFIOGroupKey, group.empty() ? "" : folder + "/" + group);
	VFIODevice vfio(fCards.Calls());
	vfio_failure failure = vfio.OpenGroup(folder, group);
	bool opened = failure.step == VFIO_STEP_NONE || failure.step > VFIO_STEP_OPEN_GROUP;
	report->SetField(kVFIOOpenLabel, kVFIOOpenKey,
					 opened ? "yes" : FormattedText("no (%s)", strerror(failure.error)));

	std::string state = SysfsPowerState(root, fDevice);
	report->SetField(kPowerLabel, kPowerKey, state.empty() ? "unknown" : state);
	const char* reach = failure.step == VFIO_STEP_NONE ? kThroughVFIO : "no";
	report->SetField(kConfigReadLabel, kConfigReadKey, reach);
	report->SetField(kConfigWriteLabel, kConfigWriteKey, reach);
	report->SetField(kMappingLabel, kMappingKey, reach);
	ExamineBaseRegister(fDevice.info, report);
	if (failure.step == VFIO_STEP_NONE)
		return;

	bool permission = failure.error == EACCES || failure.error == EPERM;
	const char* kind = kVFIOUnavailableKind;
	if (failure.step == VFIO_STEP_NO_GROUP)
		kind = kVFIONoGroupKind;
	else if (failure.step == VFIO_STEP_NOT_VIABLE)
		kind = kVFIONotViableKind;
	else if (failure.step == VFIO_STEP_OPEN_GROUP && permission)
		kind = kVFIOGroupAccessKind;
	else if (failure.step == VFIO_STEP_OPEN_GROUP && failure.error == EBUSY)
		kind = kVFIOGroupBusyKind;
	report->AddObstacle(kind, ExplainVFIOFailure(failure, folder, group));
}
