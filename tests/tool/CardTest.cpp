// The tool build's card core.
#include "../common/CardCoreTests.h"
