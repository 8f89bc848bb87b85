// cardtool and Corvane2k reach real cards through the sysfs stand-in on the default tree.
#include "Device.h"
#include "SAA713x_SysfsDriver.h"

void
publish_kernel_devices()
{
	// Lives as long as the process, so that no descriptor outlives it.
	static SAA713xSysfsDriver* sDriver = new SAA713xSysfsDriver();
	sDriver->Publish();
}
