// The classes that own a descriptor, memory or a mapping cannot be copied: a copy would close
// or free what it owns a second time. Checked when each build's tests compile.
#include <type_traits>

#include "card/SAA713x_Card.h"
#include "driver/PCIDriver.h"

static_assert(!std::is_copy_constructible<SAA713xCard>::value, "the card owns its components");
static_assert(!std::is_copy_assignable<SAA713xCard>::value, "the card owns its components");
static_assert(!std::is_copy_constructible<PCIDriver>::value, "the client owns its descriptor");
static_assert(!std::is_copy_assignable<PCIDriver>::value, "the client owns its descriptor");
