// The add-on build's card core.
#include "../common/CardCoreTests.h"
