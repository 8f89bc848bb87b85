// Takes CAP_SYS_ADMIN out of the test process's effective capabilities for as long as it lives,
// so that a root test reads the configuration as the kernel shows it to other users (the first
// 64 bytes, which a fake tree's 64-byte config file stands for).
#ifndef WITHOUT_SYS_ADMIN_H
#define WITHOUT_SYS_ADMIN_H

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class WithoutSysAdmin {
public:
	WithoutSysAdmin()
	{
		fHeader.version = _LINUX_CAPABILITY_VERSION_3;
		fHeader.pid = 0;
		fSaved = syscall(SYS_capget, &fHeader, fData) == 0;
		if (!fSaved)
			return;
		__user_cap_data_struct reduced[_LINUX_CAPABILITY_U32S_3];
		for (int i = 0; i < _LINUX_CAPABILITY_U32S_3; i++)
			reduced[i] = fData[i];
		reduced[CAP_SYS_ADMIN / 32].effective &= ~(1u << (CAP_SYS_ADMIN % 32));
		syscall(SYS_capset, &fHeader, reduced);
	}

	~WithoutSysAdmin()
	{
		if (fSaved)
			syscall(SYS_capset, &fHeader, fData);
	}

	WithoutSysAdmin(const WithoutSysAdmin&) = delete;
	WithoutSysAdmin& operator=(const WithoutSysAdmin&) = delete;

private:
	__user_cap_header_struct fHeader;
	__user_cap_data_struct fData[_LINUX_CAPABILITY_U32S_3];
	bool fSaved;
};

#endif // WITHOUT_SYS_ADMIN_H
