// Loading and unloading each plug-in many times, as a host that opens and closes the radio
// does: each unload really takes the plug-in out of the process, so that nothing it allocated
// can still be reached, and in the sanitizer build the leak checker, which runs when the test
// process ends, fails the test on any block that its card or its kernel stand-in left behind.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "addon/TunecastAddOn.h"
#include "tests/shared_helpers/CapturedOutput.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

const int kCycles = 20;

struct plugin_case : table_row {
	const char* path;
};

const plugin_case kPlugins[] = {
	{"Corvane2k", CORVANE2K_PATH},
	{"Corvane2kSim", CORVANE2K_SIM_PATH},
};

class PluginUnloadTest : public testing::TestWithParam<plugin_case> {};


// Loads the plug-in, creates and uses an add-on, deletes it and unloads the plug-in; false
// when a step fails or the plug-in is still loaded afterwards.
bool
LoadUseAndUnload(const char* path)
{
	void* image = dlopen(path, RTLD_NOW | RTLD_LOCAL);
	if (image == nullptr) {
		ADD_FAILURE() << dlerror();
		return false;
	}
	auto instantiate =
		reinterpret_cast<instantiate_tunecast_addon_func>(dlsym(image, kTunecastAddOnEntryPoint));
	if (instantiate == nullptr) {
		ADD_FAILURE() << dlerror();
		dlclose(image);
		return false;
	}
	TunecastAddOn* addOn = instantiate(0);
	addOn->InitCheck();
	delete addOn;
	if (dlclose(image) != 0) {
		ADD_FAILURE() << dlerror();
		return false;
	}
	void* still = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
	if (still != nullptr) {
		dlclose(still);
		ADD_FAILURE() << path << " stayed loaded";
		return false;
	}
	return true;
}

} // namespace


TEST_P(PluginUnloadTest, UnloadLeavesNothingBehind)
{
	// The real-hardware plug-in finds no card on this machine and says so on each load.
	bool unloaded = true;
	CaptureOutput([&] {
		for (int i = 0; i < kCycles && unloaded; i++)
			unloaded = LoadUseAndUnload(GetParam().path);
	});
	EXPECT_TRUE(unloaded);
}


INSTANTIATE_TEST_SUITE_P(Plugins, PluginUnloadTest, testing::ValuesIn(kPlugins), RowName());
