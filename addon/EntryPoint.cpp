// The plug-in's entry point, the one symbol it exports: the host creates the add-on here.
#include <type_traits>

#include "addon/Corvane2k.h"

extern "C" __attribute__((visibility("default"))) TunecastAddOn*
instantiate_tunecast_addon(int32_t hostData)
{
	return new Corvane2k(hostData);
}

static_assert(
	std::is_same<decltype(&instantiate_tunecast_addon), instantiate_tunecast_addon_func>::value,
	"the entry point has the type the host looks up");
