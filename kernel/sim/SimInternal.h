// What the simulated card's source files share among themselves: text formatting for the
// log, errno names, and the driver's bookkeeping of live cards.
#ifndef SIM_INTERNAL_H
#define SIM_INTERNAL_H

#include <string>

#include "Types.h"

class SAA713xSimCard;

// printf-style formatting into a string.
std::string sim_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "EACCES" for EACCES; null for a value outside the table.
const char* sim_errno_name(int error);
// The value for a name of the table, or 0.
int sim_errno_value(const std::string& name);

// The simulated driver forgets a card that is going away.
void sim_forget_card(SAA713xSimCard* card);

#endif // SIM_INTERNAL_H
