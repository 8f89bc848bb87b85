// Half of a program that would mix the builds: a card of the add-on build.
#include "tests/mixed_builds/MixedParts.h"

#include "card/SAA713x_Card.h"


bool
AddOnCardInitialised()
{
	SAA713xCard card;
	return card.InitOk();
}
