// The advice texts of the sysfs stand-in and saa713x-list.
#include "kernel/sysfs/SysfsAdvice.h"

#include "kernel/access/PCIAccess.h"
#include "platform/FormattedText.h"


// Builds the sentences that tell a user what blocks a card and which command or privilege gets
// past it. The functions examine nothing themselves: callers pass in what they found, such as a
// register value, a folder or a holder, and get back text without a final newline. Where a command
// is given, the card's folder and the root prefix are filled in so that it can be pasted into a
// shell.
std::string
ConfigReadRootAdvice(uint32 lastVisibleByte)
{
	return FormattedText("reading the configuration past byte %u, where the power-management "
						 "byte 0x44 lies, needs root (CAP_SYS_ADMIN)",
						 static_cast<unsigned>(lastVisibleByte));
}


std::string
ConfigShortAdvice(uint64 size)
{
	// A size of 64, for instance, covers bytes 0 to 63, and 0x44 is byte 68. The cast makes the
	// argument match %llu whatever type uint64 is.
	return FormattedText("its config file holds %llu bytes, fewer than the configuration space, "
						 "where the power-management byte 0x44 lies, and this user reads it whole "
						 "(CAP_SYS_ADMIN): the file itself is short",
						 static_cast<unsigned long long>(size));
}


std::string
ConfigWriteRootAdvice()
{
	return "writing the configuration (the power state) needs root (CAP_DAC_OVERRIDE)";
}


std::string
MapRootAdvice(const std::string& folder)
{
	return FormattedText("mapping the card's registers from %s/resource0 needs root "
						 "(CAP_DAC_OVERRIDE)",
						 folder.c_str());
}


std::string
LockdownAdvice(const std::string& mode)
{
	// A mode of "integrity" gives "the kernel is locked down (integrity): it refuses"; an empty
	// mode leaves no empty parentheses behind.
	std::string named = mode.empty() ? "" : " (" + mode + ")";
	return "the kernel is locked down" + named +
		   ": it refuses register mappings and configuration writes through sysfs even to root";
}


std::string
DriverBoundAdvice(const std::string& driver, const std::string& device, const std::string& folder)
{
	// The root prefix stands before tee because tee opens the root-owned file; a plain redirection
	// would be opened by the user's own shell.
	return FormattedText("the kernel's driver %s holds the card; unbind it first: echo %s | %stee "
						 "%s/driver/unbind",
						 driver.c_str(), device.c_str(), RootCommandPrefix(), folder.c_str());
}


std::string
SysfsHeldAdvice(const card_holder* holder, const std::string& path)
{
	return HeldAdvice(holder, "through sysfs (" + path + " is locked)");
}


std::string
BaseRegisterMovedAdvice(int index, uint32 found, uint32 window, bool afterSwitch,
						const std::string& folder)
{
	const char* cause = afterSwitch
							? "the switch from D3hot to D0 reset it (the card does not keep "
							  "its state through D3hot), which the kernel undoes only for a "
							  "switch it makes itself"
							: "the card was moved behind the kernel's back";
	// Removal comes before the rescan: the kernel must forget the device before it can find it
	// anew and set up its base registers. Each tee needs its own root prefix.
	return FormattedText("base register %d holds 0x%08X in the configuration space, not the "
						 "kernel's window at 0x%08X: %s, so the card's registers cannot be "
						 "reached; have the kernel take the card anew: echo 1 | %stee "
						 "%s/remove; echo 1 | %stee /sys/bus/pci/rescan",
						 index, found, window, cause, RootCommandPrefix(), folder.c_str(),
						 RootCommandPrefix());
}
