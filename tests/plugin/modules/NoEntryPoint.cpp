// A loadable library that is not an add-on: it exports a function, but not the entry point.
extern "C" __attribute__((visibility("default"))) int
tunecast_not_an_addon()
{
	return 0;
}
