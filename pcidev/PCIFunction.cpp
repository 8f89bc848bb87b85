// The served function: the bus registers kept here, everything else from the chip model.
#include "pcidev/PCIFunction.h"

#include <cstring>

#include "chip/SimCard.h"
#include "chip/SimLog.h"
#include "chip/SimRegisters.h"
#include "chip/SimTrace.h"
#include "platform/FormattedText.h"

namespace {

// Turns the bus requests a machine makes of one PCI function into calls on the chip model.
// ServeFunction takes requests from a link one at a time and hands them to Serve, which sends them
// on to the configuration or the register half. Configuration bytes marked in fKept are answered
// from fBytes and the others come from the card; register accesses are first made relative to base
// register 0 as fBytes currently holds it. A configuration write that moves the base therefore
// affects the next register access at once. Refusals travel back as text in *error and end the
// connection.
const int kByteBits = 8;
const uint32 kByteMask = 0xFF;

// The bus registers a machine programs, as the function keeps them.
const uint32 kConfigBars = 0x10; // base registers 0-5, 32 bits each
const uint32 kConfigBarsEnd = 0x28;
const uint32 kBarBytes = 4;
const uint32 kConfigRom = 0x30; // 32-bit: expansion ROM base (none: reads 0)
const uint32 kConfigInterruptLine = 0x3C;
const uint16 kCommandWritable = 0x0547; // I/O, memory, master, parity, SERR, INTx disable
const uint32 kBarFlagsMask = 0x0F;
const uint8 kBarIOSpace = 0x01;
const uint8 kBarType64 = 0x04;
const uint32 kMinBarSize = 16;
const uint32 kRegisterHalf = 4; // an 8-byte access is two 32-bit ones


uint8
ByteOf(uint32 value, uint32 index)
{
	return static_cast<uint8>((value >> (kByteBits * index)) & kByteMask);
}

} // namespace


SAA713xPCIFunction::SAA713xPCIFunction(SAA713xSimCard& card, int device,
									   std::shared_ptr<SAA713xSimTrace> trace, card_maker restart)
	: fCard(&card), fDevice(device), fRestart(std::move(restart)), fTrace(std::move(trace))
{
	sim_pci_device description = card.PCIDevice(device);
	fBarSize = description.bar0_size;
	// A base register's address bits below its size are wired to zero, and read so when the
	// machine sizes it: an address of the description that is not aligned to the size starts
	// aligned down.
	fBarStart = (description.bar0 & ~(fBarSize - 1)) | description.bar0_flags;
	// Comes last, because Reset reads fCard, fBarSize and fBarStart.
	Reset();
}


std::string
SAA713xPCIFunction::CheckBaseRegister(uint32 size, uint8 flags)
{
	// A power of two shares no bit with the number below it: 0x400 & 0x3FF is 0, while 0x600 &
	// 0x5FF is 0x400. The address masks made from fBarSize - 1 depend on this.
	if (size < kMinBarSize || (size & (size - 1)) != 0) {
		return FormattedText("base register 0 of 0x%lX bytes cannot be a PCI base register (a "
							 "power of two from 16 on)",
							 static_cast<unsigned long>(size));
	}
	if ((flags & (kBarIOSpace | kBarType64)) != 0) {
		return FormattedText("base register 0 with the flags 0x%X is not a 32-bit memory one",
							 flags);
	}
	return std::string();
}


// The bus registers as a machine finds them at power-on: the chip's command word and base
// register 0 from the description, no other base register, no ROM.
void
SAA713xPCIFunction::Reset()
{
	memset(fKept, 0, sizeof(fKept));
	memset(fWritable, 0, sizeof(fWritable));
	memset(fBytes, 0, sizeof(fBytes));
	// Base registers 1 to 5 and the ROM base are kept with no writable bits, so they read 0
	// whatever is written to them.
	for (uint32 at = kConfigBars; at < kConfigBarsEnd; at++)
		fKept[at] = true;
	for (uint32 i = 0; i < kBarBytes; i++) {
		fKept[kConfigRom + i] = true;
		// For 0x400 bytes the mask is 0xFFFFFC00, kept as the bytes 00 FC FF FF. A machine that
		// writes all ones then reads back 0xFFFFFC00 plus the flags, and takes the size from the
		// lowest address bit set.
		fWritable[kConfigBars + i] = ByteOf(~(fBarSize - 1) & ~kBarFlagsMask, i);
		fBytes[kConfigBars + i] = ByteOf(fBarStart, i);
	}
	uint32 command = 0;
	fCard->BusReadConfig(fDevice, kSimConfigCommand, 2, &command);
	for (uint32 i = 0; i < 2; i++) {
		fKept[kSimConfigCommand + i] = true;
		fWritable[kSimConfigCommand + i] = ByteOf(kCommandWritable, i);
		fBytes[kSimConfigCommand + i] = ByteOf(command, i);
	}
	fKept[kConfigInterruptLine] = true;
	fWritable[kConfigInterruptLine] = kByteMask;
}


bool
SAA713xPCIFunction::Serve(const bus_request& request, uint64* answer, std::string* error)
{
	*answer = 0;
	uint32 offset = 0;
	switch (request.kind) {
	case BUS_NOTICE:
		return true;
	case BUS_RESET:
		Reset();
		return true;
	case BUS_CONFIG_READ:
	case BUS_CONFIG_WRITE:
		// Also keeps the byte loops of ReadConfig and WriteConfig inside the arrays, which have
		// kSimConfigSize entries.
		if (request.address + request.size > kSimConfigSize) {
			*error =
				FormattedText("a configuration access past the configuration space (0x%llX/%u)",
							  static_cast<unsigned long long>(request.address), request.size);
			return false;
		}
		if (request.kind == BUS_CONFIG_READ)
			*answer = ReadConfig(static_cast<uint32>(request.address), request.size);
		else
			WriteConfig(static_cast<uint32>(request.address), request.size,
						static_cast<uint32>(request.value));
		return true;
	case BUS_REGISTER_READ:
	case BUS_REGISTER_WRITE:
		if (!RegisterOffset(request, &offset, error))
			return false;
		if (request.kind == BUS_REGISTER_READ)
			*answer = ReadRegister(offset, request.size);
		else
			WriteRegister(offset, request.size, request.value);
		return true;
	}
	return true;
}


// #pragma mark - Configuration space


uint32
SAA713xPCIFunction::ReadConfig(uint32 offset, uint32 size)
{
	uint32 chip = 0;
	fCard->BusReadConfig(fDevice, offset, size, &chip);
	uint32 value = 0;
	for (uint32 i = 0; i < size; i++) {
		uint32 at = offset + i;
		// The choice is made byte by byte, so one access can mix both sources: 4 bytes read at
		// 0x3C take the first from fBytes and the other three from the chip.
		uint8 byte = fKept[at] ? fBytes[at] : ByteOf(chip, i);
		value |= static_cast<uint32>(byte) << (kByteBits * i);
	}
	Trace(SAA713xSimLog::ConfigText(sim_config_access{offset, size, value, false}));
	return value;
}


void
SAA713xPCIFunction::WriteConfig(uint32 offset, uint32 size, uint32 value)
{
	// Only the card pointer changes here. The kept registers stay as programmed, so base register
	// 0 remains where the machine placed it, and the write itself does not reach either card.
	if (offset == kRestartOffset && size == 1 && fRestart != nullptr) {
		Trace("restart");
		SAA713xSimCard* card = fRestart();
		if (card != nullptr)
			fCard = card;
		return;
	}
	Trace(SAA713xSimLog::ConfigText(sim_config_access{offset, size, value, true}));
	for (uint32 i = 0; i < size; i++) {
		uint32 at = offset + i;
		// Read-only bits keep their old value. The chip model below receives the whole write as
		// well, including the bytes kept here.
		if (fKept[at])
			fBytes[at] = (fBytes[at] & ~fWritable[at]) | (ByteOf(value, i) & fWritable[at]);
	}
	fCard->BusWriteConfig(fDevice, offset, size, value);
}


// #pragma mark - Register window


bool
SAA713xPCIFunction::RegisterOffset(const bus_request& request, uint32* offset,
								   std::string* error) const
{
	if (!request.memory) {
		*error = FormattedText("an I/O-space access at 0x%llX; the function has no I/O space",
							   static_cast<unsigned long long>(request.address));
		return false;
	}
	uint32 base = 0;
	for (uint32 i = 0; i < kBarBytes; i++)
		base |= static_cast<uint32>(fBytes[kConfigBars + i]) << (kByteBits * i);
	base &= ~kBarFlagsMask;
	// The distance from the base is bounded before the size is added, so the sum cannot wrap
	// around. With 0x400 bytes, 4 bytes at offset 0x3FC end exactly at the limit and pass; at
	// 0x3FE they would reach 0x402 and are refused.
	if (request.address < base || request.address - base > fBarSize ||
		request.address - base + request.size > fBarSize) {
		*error =
			FormattedText("a register access at 0x%llX/%u outside base register 0 "
						  "(0x%lX, 0x%lX bytes)",
						  static_cast<unsigned long long>(request.address), request.size,
						  static_cast<unsigned long>(base), static_cast<unsigned long>(fBarSize));
		return false;
	}
	*offset = static_cast<uint32>(request.address - base);
	return true;
}


uint64
SAA713xPCIFunction::ReadRegister(uint32 offset, uint32 size)
{
	if (size != 2 * kRegisterHalf)
		return fCard->BusReadRegister(fDevice, offset, static_cast<int>(size * kByteBits));
	// The low half is read first, then the one 4 bytes above: 8 bytes at 0x10 become 32-bit reads
	// at 0x10 and 0x14. The order matters for registers that change when read.
	uint64 low = fCard->BusReadRegister(fDevice, offset, kRegisterHalf * kByteBits);
	uint64 high =
		fCard->BusReadRegister(fDevice, offset + kRegisterHalf, kRegisterHalf * kByteBits);
	return low | (high << (kRegisterHalf * kByteBits));
}


void
SAA713xPCIFunction::WriteRegister(uint32 offset, uint32 size, uint64 value)
{
	if (size != 2 * kRegisterHalf) {
		fCard->BusWriteRegister(fDevice, offset, static_cast<int>(size * kByteBits),
								static_cast<uint32>(value));
		return;
	}
	// Same order as in ReadRegister: the low 32 bits go to offset, the high ones to offset + 4.
	fCard->BusWriteRegister(fDevice, offset, kRegisterHalf * kByteBits, static_cast<uint32>(value));
	fCard->BusWriteRegister(fDevice, offset + kRegisterHalf, kRegisterHalf * kByteBits,
							static_cast<uint32>(value >> (kRegisterHalf * kByteBits)));
}


void
SAA713xPCIFunction::Trace(const std::string& line)
{
	if (fTrace != nullptr)
		fTrace->WriteLine(line);
}


// #pragma mark - Serving a connection


bool
ServeFunction(BusLink& link, SAA713xPCIFunction& function, std::string* error)
{
	bus_request request;
	while (link.Receive(&request, error)) {
		uint64 answer = 0;
		if (!function.Serve(request, &answer, error))
			break;
		// Writes and resets are answered too, with the 0 that Serve puts in answer; a notice gets
		// no reply.
		if (request.answer && !link.Answer(answer, error))
			break;
	}
	link.Close();
	// Receive clears *error at each call and leaves it empty when the machine closes between two
	// messages, so an empty text here means an orderly end.
	return error->empty();
}
