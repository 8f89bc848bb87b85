// A host built against the installed add-on interface alone: it loads the simulated plug-in
// from the plug-in folder that pkg-config or the CMake package names, and prints what the
// add-on answers.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include <TunecastAddOn.h>

int
main()
{
	std::string path = std::string(PLUGIN_DIR) + "/Corvane2k-sim.so";
	void* image = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (image == nullptr) {
		fprintf(stderr, "kit-host: %s\n", dlerror());
		return 1;
	}
	instantiate_tunecast_addon_func instantiate =
		reinterpret_cast<instantiate_tunecast_addon_func>(dlsym(image, kTunecastAddOnEntryPoint));
	if (instantiate == nullptr) {
		fprintf(stderr, "kit-host: no entry point in %s\n", path.c_str());
		dlclose(image);
		return 1;
	}
	TunecastAddOn* addOn = instantiate(0);
	printf("%s: init-check %d\n", addOn->Name(), static_cast<int>(addOn->InitCheck()));
	delete addOn;
	dlclose(image);
	return 0;
}
