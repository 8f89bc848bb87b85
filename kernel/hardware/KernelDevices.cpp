// cardtool and Corvane2k reach real cards through the sysfs stand-in on the default tree.
#include "kernel/hardware/SAA713x_HardwareDriver.h"
#include "platform/Device.h"

void
publish_kernel_devices()
{
	// Destroyed when the program ends or the plug-in is unloaded, with its mappings.
	static SAA713xHardwareDriver sDriver;
	sDriver.Publish(SAA713X_DEVICE_PATH, publish_kernel_device);
}
