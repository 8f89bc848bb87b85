// The rule whether base register 0 can hold the chip's register block.
#include "registers/SAA713x_RegisterBlock.h"

#include "platform/PCI.h"
#include "registers/SAA713x_Registers.h"


register_block_fit
FitRegisterBlock(uint32 address, uint32 size, uint8 flags)
{
	if (size == 0)
		return REGISTER_BLOCK_UNASSIGNED;
	if ((flags & PCI_address_space) != 0)
		return REGISTER_BLOCK_IN_IO_SPACE;
	if (size < kRegisterWindowSize)
		return REGISTER_BLOCK_TOO_SMALL;
	if (address % kRegisterWindowSize != 0)
		return REGISTER_BLOCK_UNALIGNED;
	return REGISTER_BLOCK_FITS;
}
