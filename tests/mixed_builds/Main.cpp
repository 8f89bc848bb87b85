// A program that takes a card of each build, which the build test expects not to link.
#include "tests/mixed_builds/MixedParts.h"


int
main()
{
	return ToolCardInitialised() && AddOnCardInitialised() ? 0 : 1;
}
