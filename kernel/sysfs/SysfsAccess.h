// The sysfs way to a card: its configuration through the config file, its register window by
// mmap of the resourceN file, held with the lock of its resource0 file (SysfsCardLock.h); and
// what saa713x-list shows of it: what the user's permissions, the kernel's lockdown and the
// tree let this way do.
#ifndef SYSFS_ACCESS_H
#define SYSFS_ACCESS_H

#include <string>

#include "kernel/access/PCIAccess.h"
#include "kernel/sysfs/SysfsCardLock.h"
#include "kernel/sysfs/SysfsDevices.h"

class SysfsAccess : public PCIAccess {
public:
	// root is the devices folder, procRoot the process folder that names who holds a card,
	// vfioFolder the folder of the VFIO device files that the VFIO way's advice names.
	SysfsAccess(const std::string& root, const sysfs_device& device, AccessExplainer& explainer,
				const std::string& procRoot, const std::string& vfioFolder);

	status_t ReadConfig(uint32 offset, uint32 size, uint32* value) override;
	status_t WriteConfig(uint32 offset, uint32 size, uint32 value) override;
	status_t Map(int index, const sysfs_base_register& bar, uint64 start, size_t length,
				 int protection, void** address) override;
	void Unmap(void* address, size_t length) override;
	void LetGo() override;
	void Examine(const std::string& lockdown, access_report* report) override;

private:
	status_t Hold();
	status_t ReadConfigBytes(uint32 offset, uint32 size, uint32* value);
	status_t WriteConfigBytes(uint32 offset, uint32 size, uint32 value);
	bool BaseRegisterInPlace(int index, bool afterSwitch);
	int OpenDeviceFile(const char* file, int flags);
	void ExplainMapFailure(int error);
	std::string Folder() const;

	void ExamineHolder(access_report* report) const;
	void ExamineConfigRead(access_report* report) const;
	void ExamineConfigWrite(const std::string& lockdown, access_report* report) const;
	void ExamineMapping(const std::string& lockdown, access_report* report) const;
	bool ExamineBaseRegisterPlace(access_report* report) const;
	void SuggestVFIO(access_report* report) const;
	void SuggestModule(access_report* report) const;

	std::string fRoot;
	sysfs_device fDevice;
	AccessExplainer& fExplainer;
	std::string fProcRoot;
	std::string fVFIOFolder;
	SysfsCardLock fLock;
	bool fRefused;  // held by another program at a request
	int fPowerByte; // the power-management control byte as last read or written, -1: unknown
};

#endif // SYSFS_ACCESS_H
