// Until the real-hardware stand-in is written, cardtool links this one: it publishes no
// device, so opening the card's device fails with ENOENT.
#include "Device.h"

void
publish_kernel_devices()
{}
