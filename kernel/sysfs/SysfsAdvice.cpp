// The advice texts of the sysfs stand-in and saa713x-list.
#include "SysfsAdvice.h"

#include "FormattedText.h"
#include "PCIAccess.h"


std::string
ConfigReadRootAdvice(uint32 lastVisibleByte)
{
	return FormattedText("reading the configuration past byte %u, where the power-management "
						 "byte 0x44 lies, needs root (CAP_SYS_ADMIN)",
						 static_cast<unsigned>(lastVisibleByte));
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
	std::string named = mode.empty() ? "" : " (" + mode + ")";
	return "the kernel is locked down" + named +
		   ": it refuses register mappings and configuration writes through sysfs even to root";
}


std::string
DriverBoundAdvice(const std::string& driver, const std::string& device, const std::string& folder)
{
	return FormattedText("the kernel's driver %s holds the card; unbind it first: echo %s | sudo "
						 "tee %s/driver/unbind",
						 driver.c_str(), device.c_str(), folder.c_str());
}


std::string
SysfsHeldAdvice(const card_holder* holder, const std::string& path)
{
	return HeldAdvice(holder, "through sysfs (" + path + " is locked)");
}
