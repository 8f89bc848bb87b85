// The add-on build's driver client: every message goes to the standard error stream whenever
// its event happens, and the open failure gives the error's text without its code.
#include "driver/PCIDriver.h"

#include <cstring>

SAA713X_BUILD_NAMESPACE_BEGIN

// With the constructor, so that every program that makes a client takes it.
extern "C" const char saa713x_driver_build[] = SAA713X_BUILD_NAME;


PCIDriver::PCIDriver() : fFD(-1) {}


void
PCIDriver::ReportOpenFailure(int error) const
{
	Report(EVENT_OPEN_FAILED, "PCIDriver: Failed to open the device. Reason: %s.\n",
		   strerror(error));
}


FILE*
PCIDriver::MessageStream(driver_event) const
{
	return stderr;
}

SAA713X_BUILD_NAMESPACE_END
