// Whether base register 0 can hold the chip's register block, and what stands in the way when
// it cannot: the one rule of the card's bring-up and of saa713x-list.
#ifndef SAA713X_REGISTER_BLOCK_H
#define SAA713X_REGISTER_BLOCK_H

#include "platform/Types.h"

enum register_block_fit {
	REGISTER_BLOCK_FITS,
	REGISTER_BLOCK_UNASSIGNED, // the base register holds no range (its size is 0)
	REGISTER_BLOCK_IN_IO_SPACE,
	REGISTER_BLOCK_TOO_SMALL, // smaller than kRegisterWindowSize
	REGISTER_BLOCK_UNALIGNED, // not aligned to kRegisterWindowSize
};

// The fit of the register block in a base register of this address, size and flags (a PCI
// record's base_register_flags byte); a smaller or shifted one would put registers in memory
// the card does not own.
register_block_fit FitRegisterBlock(uint32 address, uint32 size, uint8 flags);

#endif // SAA713X_REGISTER_BLOCK_H
