// Half of a program that would mix the builds: a card of the tool build.
#include "MixedParts.h"

#include "SAA713x_Card.h"


bool
ToolCardInitialised()
{
	SAA713xCard card;
	return card.InitCheck();
}
