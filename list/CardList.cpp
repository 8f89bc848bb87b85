// saa713x-list: the cards on the PCI bus and what stands in the way of each one.
#include "CardList.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "DeviceSelection.h"
#include "DriverInterface.h"
#include "FormattedText.h"
#include "KernelKit.h"
#include "RequestContract.h"
#include "SAA713x_Registers.h"
#include "SAA713x_SysfsDriver.h"

namespace {

const char* const kNoLockdown = "none";

const char* const kDriverBoundText = "the kernel's driver %s holds the card; unbind it first: "
									 "echo %s | sudo tee %s/%s/driver/unbind";
const char* const kConfigPartText = "reading the configuration past byte %u, where the "
									"power-management byte 0x44 lies, needs root "
									"(CAP_SYS_ADMIN)";
const char* const kConfigWriteRootText =
	"writing the configuration (the power state) needs root (CAP_DAC_OVERRIDE)";
const char* const kMapRootText =
	"mapping the card's registers from %s/%s/resource0 needs root (CAP_DAC_OVERRIDE)";
const char* const kLockdownText = "the kernel is locked down (%s): it refuses register mappings "
								  "and configuration writes even to root; only a kernel booted "
								  "without lockdown lifts this";
const char* const kUnusedBarText = "base register 0 is not an assigned 32-bit memory range, so "
								   "the card's registers cannot be reached";
const char* const kIOBarText =
	"base register 0 is an I/O range; the chip's registers lie in a memory range";
const char* const kSmallBarText = "base register 0 holds 0x%X bytes, fewer than the 0x%X of the "
								  "chip's register block, so the card cannot use it";
const char* const kShiftedBarText = "base register 0 at 0x%08X is not aligned to the 0x%X bytes "
									"of the chip's register block, so the card cannot use it";


bool
IsPermissionError(int error)
{
	return error == EACCES || error == EPERM;
}


// The first line of a small text file without its line end; false when it cannot be read.
bool
ReadLine(const std::string& path, std::string* line, int* error)
{
	FILE* stream = fopen(path.c_str(), "re");
	if (stream == nullptr) {
		*error = errno;
		return false;
	}
	char buffer[256];
	bool read = fgets(buffer, sizeof(buffer), stream) != nullptr;
	*error = read ? 0 : EIO;
	fclose(stream);
	if (!read)
		return false;
	*line = buffer;
	line->erase(line->find_last_not_of("\r\n") + 1);
	return true;
}

} // namespace


CardList::CardList(const char* sysfsRoot, const char* lockdownPath)
	: fRoot(sysfsRoot), fLockdownPath(lockdownPath)
{}


int
CardList::Run(bool quiet)
{
	ReadLockdown();

	int error;
	std::vector<sysfs_device> devices = ListSysfsDevices(fRoot, &error);
	if (error != 0)
		fprintf(stderr, "saa713x-list: cannot list %s: %s\n", fRoot.c_str(), strerror(error));

	std::vector<card_report> cards;
	for (sysfs_device& device : devices) {
		const char* file = "";
		int failure = ReadSysfsRecord(fRoot, device, &device.info, &file);
		if (failure != 0) {
			fprintf(stderr, "saa713x-list: %s: cannot read its %s file: %s\n", device.name.c_str(),
					file,
					failure == EBADMSG ? "it does not hold what sysfs writes there"
									   : strerror(failure));
			continue;
		}
		const pci_info& info = device.info;
		if (info.vendor_id != kPhilipsVendorID)
			continue;
		if (!IsSupportedChip(info.vendor_id, info.device_id)) {
			if (!quiet)
				printf("%s  %04x:%04x: not supported (not an SAA7130/7133/7134/7135)\n",
					   device.name.c_str(), info.vendor_id, info.device_id);
			continue;
		}
		cards.push_back(Examine(device));
		if (quiet && cards.back().problems.empty())
			printf("%s\n", device.name.c_str());
		if (!quiet)
			PrintCard(cards.back());
	}

	if (cards.empty()) {
		if (!quiet)
			printf("No supported card (SAA7130, SAA7133, SAA7134 or SAA7135) among the %zu "
				   "PCI devices under %s.\n",
				   devices.size(), fRoot.c_str());
		return kListNoCard;
	}
	if (!quiet)
		PrintDrivenCard(cards);

	bool usable = std::any_of(cards.begin(), cards.end(),
							  [](const card_report& card) { return card.problems.empty(); });
	return usable ? kListUsable : kListNoneUsable;
}


// #pragma mark - Examining a card


void
CardList::ReadLockdown()
{
	// The file lists the modes with the one in force in brackets: "none [integrity] ...".
	std::string line;
	int error;
	if (!ReadLine(fLockdownPath, &line, &error)) {
		if (error != ENOENT)
			fprintf(stderr, "saa713x-list: cannot read %s: %s\n", fLockdownPath.c_str(),
					strerror(error));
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


CardList::card_report
CardList::Examine(const sysfs_device& device) const
{
	card_report card;
	card.device = device;
	card.driver = SysfsBoundDriver(fRoot, device);
	if (!card.driver.empty()) {
		AddProblem(&card, FormattedText(kDriverBoundText, card.driver.c_str(), device.name.c_str(),
										fRoot.c_str(), device.name.c_str()));
	}
	CheckConfigRead(device, &card);
	CheckConfigWrite(device, &card);
	CheckMapping(device, &card);
	return card;
}


// Reads the whole configuration space, as far as the kernel shows it (the first 64 bytes only
// to a process without CAP_SYS_ADMIN), and the power state from it; where the kernel shows too
// little, the power state comes from its own file.
void
CardList::CheckConfigRead(const sysfs_device& device, card_report* card) const
{
	card->power = "unknown";
	int fd = open(SysfsPath(fRoot, device, "config").c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		int error = errno;
		card->configRead = "no";
		AddProblem(card, FormattedText("cannot read its configuration: %s", strerror(error)));
		return;
	}
	uint8 config[kConfigSpaceSize];
	ssize_t done = pread(fd, config, sizeof(config), 0);
	int error = errno;
	close(fd);

	if (done < 0) {
		card->configRead = "no";
		AddProblem(card, FormattedText("cannot read its configuration: %s", strerror(error)));
	} else if (static_cast<size_t>(done) < sizeof(config)) {
		card->configRead = FormattedText("in part (%zd of %zu bytes)", done, sizeof(config));
		AddProblem(card,
				   FormattedText(kConfigPartText, static_cast<unsigned>(done > 0 ? done - 1 : 0)));
	} else {
		card->configRead = "yes";
	}

	std::string kernelState = PowerStateFile(device);
	if (done > PCI_PM_CONTROL)
		card->power = FormattedText("D%u", config[PCI_PM_CONTROL] & kPMStateMask);
	else if (!kernelState.empty())
		card->power = kernelState;
}


// Opening the file for writing is the check; nothing is written.
void
CardList::CheckConfigWrite(const sysfs_device& device, card_report* card) const
{
	card->configWrite = "no";
	if (IsLockedDown()) {
		AddProblem(card, LockdownProblem());
		return;
	}
	int fd = open(SysfsPath(fRoot, device, "config").c_str(), O_WRONLY | O_CLOEXEC);
	if (fd < 0) {
		int error = errno;
		AddProblem(card, IsPermissionError(error)
							 ? std::string(kConfigWriteRootText)
							 : FormattedText("cannot open its configuration for writing: %s",
											 strerror(error)));
		return;
	}
	close(fd);
	card->configWrite = "yes";
}


// Maps the first page of the register window, as the card's bring-up would, and unmaps it
// untouched.
void
CardList::CheckMapping(const sysfs_device& device, card_report* card) const
{
	card->mapping = "no";
	size_t before = card->problems.size();
	CheckBaseRegister(card);
	if (card->problems.size() != before)
		return;
	if (IsLockedDown()) {
		AddProblem(card, LockdownProblem());
		return;
	}

	int fd = open(SysfsPath(fRoot, device, "resource0").c_str(), O_RDWR | O_CLOEXEC);
	if (fd < 0) {
		int error = errno;
		AddProblem(card,
				   IsPermissionError(error)
					   ? FormattedText(kMapRootText, fRoot.c_str(), device.name.c_str())
					   : FormattedText("cannot open its resource0 file: %s", strerror(error)));
		return;
	}
	void* mapped = mmap(nullptr, B_PAGE_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	int error = errno;
	close(fd);
	if (mapped != MAP_FAILED) {
		munmap(mapped, B_PAGE_SIZE);
		card->mapping = "yes";
		return;
	}
	// A kernel that keeps claimed memory to its drivers refuses the mapping of a bound card;
	// the bound driver is already a problem of its own.
	if (error == EINVAL && !card->driver.empty())
		return;
	if (error == EPERM)
		AddProblem(card, "the kernel refuses the mapping of the card's registers even to this "
						 "user (a kernel locked down?)");
	else
		AddProblem(card, FormattedText("the kernel refuses the mapping of the card's registers: %s",
									   strerror(error)));
}


void
CardList::CheckBaseRegister(card_report* card) const
{
	uint32 size = card->device.info.u.h0.base_register_sizes[0];
	if (size == 0)
		AddProblem(card, kUnusedBarText);
	else if ((card->device.info.u.h0.base_register_flags[0] & PCI_address_space) != 0)
		AddProblem(card, kIOBarText);
	else if (size < kRegisterWindowSize)
		AddProblem(card, FormattedText(kSmallBarText, size, kRegisterWindowSize));
	else if (card->device.info.u.h0.base_registers[0] % kRegisterWindowSize != 0)
		AddProblem(card, FormattedText(kShiftedBarText, card->device.info.u.h0.base_registers[0],
									   kRegisterWindowSize));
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


void
CardList::AddProblem(card_report* card, const std::string& problem) const
{
	if (std::find(card->problems.begin(), card->problems.end(), problem) == card->problems.end())
		card->problems.push_back(problem);
}


std::string
CardList::LockdownProblem() const
{
	return FormattedText(kLockdownText, fLockdown.c_str());
}


// #pragma mark - Printing


void
CardList::PrintCard(const card_report& card) const
{
	// The chips are named after their device ids: SAA7134 is 0x7134.
	printf("%s  SAA%04x, revision 0x%02x, subsystem %04x:%04x\n", card.device.name.c_str(),
		   card.device.info.device_id, card.device.info.revision,
		   card.device.info.u.h0.subsystem_vendor_id, card.device.info.u.h0.subsystem_id);
	printf("    kernel driver:       %s\n", card.driver.empty() ? "none" : card.driver.c_str());
	printf("    power state:         %s\n", card.power.c_str());
	printf("    read configuration:  %s\n", card.configRead.c_str());
	printf("    write configuration: %s\n", card.configWrite.c_str());
	printf("    map registers:       %s\n", card.mapping.c_str());
	if (card.problems.empty())
		printf("    usable\n");
	for (const std::string& problem : card.problems)
		printf("    not usable: %s\n", problem.c_str());
}


void
CardList::PrintDrivenCard(const std::vector<card_report>& cards) const
{
	size_t index;
	if (!FindDrivenCard(cards, &index)) {
		printf("cardtool and the radio plug-in find no card: they report \"Failed to "
			   "initialize SAA713x card. Quitting now.\"\n");
		return;
	}
	const card_report& card = cards[index];
	if (DeviceSelectionValue() != nullptr)
		printf("cardtool and the radio plug-in drive %s (chosen by %s)", card.device.name.c_str(),
			   kDeviceSelectionVariable);
	else
		printf("cardtool and the radio plug-in drive %s (the first supported card)",
			   card.device.name.c_str());
	fputs(card.problems.empty() ? ".\n" : "; it is not usable, see above.\n", stdout);

	auto usable = std::find_if(cards.begin(), cards.end(),
							   [](const card_report& other) { return other.problems.empty(); });
	if (!card.problems.empty() && usable != cards.end())
		printf("To drive %s, which is usable, set %s=%s.\n", usable->device.name.c_str(),
			   kDeviceSelectionVariable, usable->device.name.c_str());
	else if (card.problems.empty() && cards.size() > 1 && DeviceSelectionValue() == nullptr)
		printf("To drive another card, set %s to its address.\n", kDeviceSelectionVariable);
}


// The card that the card's search takes: the first supported chip in the sysfs stand-in's
// own enumeration, which SAA713X_PCI_DEVICE narrows as it does for cardtool.
bool
CardList::FindDrivenCard(const std::vector<card_report>& cards, size_t* index) const
{
	SAA713xSysfsDriver driver(fRoot.c_str());
	for (int32 position = 0;; position++) {
		pci_info info;
		pci_info_args args;
		memset(&args, 0, sizeof(args));
		args.index = position;
		args.info = &info;
		if (driver.Control(DRIVER_GET_PCI_INFO, &args, sizeof(args)) != B_OK || args.status != B_OK)
			return false;
		if (!IsSupportedChip(info.vendor_id, info.device_id))
			continue;
		for (size_t i = 0; i < cards.size(); i++) {
			if (cards[i].device.info.bus == info.bus &&
				cards[i].device.info.device == info.device &&
				cards[i].device.info.function == info.function) {
				*index = i;
				return true;
			}
		}
		return false;
	}
}
