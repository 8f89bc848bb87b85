// What stands in the way of a card through sysfs and what to do about it, in the words that
// both the stand-in's lines and saa713x-list's obstacles use.
#ifndef SYSFS_ADVICE_H
#define SYSFS_ADVICE_H

#include <string>

#include "kernel/sysfs/SysfsCardLock.h"
#include "platform/Types.h"

// The configuration past lastVisibleByte, the power-management byte among it, is hidden from a
// user without CAP_SYS_ADMIN.
std::string ConfigReadRootAdvice(uint32 lastVisibleByte);
std::string ConfigWriteRootAdvice();
// The config file holds fewer bytes than the configuration space for a reader to whom the kernel
// shows all of it (a broken or fake tree).
std::string ConfigShortAdvice(uint64 size);
// The card's register file is root's: folder is the card's sysfs folder.
std::string MapRootAdvice(const std::string& folder);
// mode: the lockdown mode in force, or empty where only the kernel's refusal tells.
std::string LockdownAdvice(const std::string& mode);
// The kernel's driver holds the card: how to unbind it from the card's sysfs folder.
std::string DriverBoundAdvice(const std::string& driver, const std::string& device,
							  const std::string& folder);

// Another program holds the card's lock file at path.
std::string SysfsHeldAdvice(const card_holder* holder, const std::string& path);

// Base register index of the configuration space holds found, not the kernel's window: moved
// behind the kernel's back, or reset by a switch from D3hot to D0 made through the configuration
// (afterSwitch); folder is the card's sysfs folder.
std::string BaseRegisterMovedAdvice(int index, uint32 found, uint32 window, bool afterSwitch,
									const std::string& folder);

#endif // SYSFS_ADVICE_H
