// A plug-in whose entry point breaks its contract and creates no add-on.
#include "addon/TunecastAddOn.h"

extern "C" __attribute__((visibility("default"))) TunecastAddOn*
instantiate_tunecast_addon(int32_t)
{
	return nullptr;
}
