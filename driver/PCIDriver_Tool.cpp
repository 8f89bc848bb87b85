// The tool build's driver client: a verbosity set at construction decides which messages are
// written, each to its own stream, and the open failure gives the error's text and code.
#include "driver/PCIDriver.h"

#include <cstring>

SAA713X_BUILD_NAMESPACE_BEGIN

// With the constructor, so that every program that makes a client takes it.
extern "C" const char saa713x_driver_build[] = SAA713X_BUILD_NAME;


// Messages at this level are written whatever the verbosity, a negative one included.
static const int32 kAlwaysWritten = 0;

enum message_stream {
	MESSAGE_TO_STDOUT,
	MESSAGE_TO_STDERR,
};

// Where an event's message goes and the verbosity from which it is written.
struct message_route {
	message_stream stream;
	int32 level;
};


PCIDriver::PCIDriver(int32 verbosity) : fFD(-1), fVerbosity(verbosity) {}


void
PCIDriver::ReportOpenFailure(int error) const
{
	Report(EVENT_OPEN_FAILED, "PCIDriver: Failed to open the device. Reason: %s (%d).\n",
		   strerror(error), error);
}


FILE*
PCIDriver::MessageStream(driver_event event) const
{
	static const message_route kRoutes[] = {
		{MESSAGE_TO_STDOUT, 1},              // EVENT_OPEN_FAILED
		{MESSAGE_TO_STDOUT, 2},              // EVENT_OPENED
		{MESSAGE_TO_STDOUT, 2},              // EVENT_CLOSED
		{MESSAGE_TO_STDOUT, 2},              // EVENT_MAPPED
		{MESSAGE_TO_STDOUT, 2},              // EVENT_UNMAPPED
		{MESSAGE_TO_STDERR, kAlwaysWritten}, // EVENT_MAP_FAILED
		{MESSAGE_TO_STDERR, kAlwaysWritten}, // EVENT_UNMAP_FAILED
	};
	static_assert(sizeof(kRoutes) / sizeof(kRoutes[0]) == EVENT_UNMAP_FAILED + 1,
				  "one route per event");

	const message_route& route = kRoutes[event];
	if (route.level != kAlwaysWritten && fVerbosity < route.level)
		return nullptr;
	return route.stream == MESSAGE_TO_STDERR ? stderr : stdout;
}

SAA713X_BUILD_NAMESPACE_END
