// Test support: whether a card finished its bring-up, asked the way the build under test names
// the query.
#ifndef CARD_INITIALISED_H
#define CARD_INITIALISED_H

#include "card/SAA713x_Card.h"

inline bool
IsInitialised(const SAA713xCard& card)
{
#ifndef SAA713X_ADDON_BUILD
	return card.InitCheck();
#else
	return card.InitOk();
#endif
}

#endif // CARD_INITIALISED_H
