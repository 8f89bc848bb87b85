// One simulated SAA713x function as a PCI bus sees it: the chip model's configuration space
// and register window, with the registers a machine's firmware and kernel program (command,
// base registers, interrupt line) kept here, and base register 0 followed to wherever they
// place it. Configuration accesses become "config" lines of the card's trace. A one-byte write
// to configuration byte kRestartOffset, which no program of the card makes, starts the card
// over from its description, so that a test bed can run many programs in one boot, each on the
// card in its starting state; the trace shows it as a "restart" line.
#ifndef PCI_FUNCTION_H
#define PCI_FUNCTION_H

#include <functional>
#include <memory>
#include <string>

#include "chip/SimRegisters.h"
#include "pcidev/BusLink.h"
#include "platform/Types.h"

class SAA713xSimCard;
class SAA713xSimTrace;

class SAA713xPCIFunction {
public:
	// The card in its starting state, made anew; it lives until the next one is made.
	typedef std::function<SAA713xSimCard*()> card_maker;

	// The configuration byte whose one-byte write starts the card over.
	static const uint32 kRestartOffset = 0xFC;

	// Serves device of card; trace, when given, receives the configuration lines; restart,
	// when given, makes the card anew.
	SAA713xPCIFunction(SAA713xSimCard& card, int device, std::shared_ptr<SAA713xSimTrace> trace,
					   card_maker restart = nullptr);
	SAA713xPCIFunction(const SAA713xPCIFunction&) = delete;
	SAA713xPCIFunction& operator=(const SAA713xPCIFunction&) = delete;

	// What a base register 0 of this size and these flags needs to be one: empty when it
	// can, else what stands in the way.
	static std::string CheckBaseRegister(uint32 size, uint8 flags);

	// Carries out the request and sets *answer for one that waits for it. False, with *error,
	// for a request no machine makes of this function (an access past the configuration space
	// or outside base register 0, an I/O-space access).
	bool Serve(const bus_request& request, uint64* answer, std::string* error);

private:
	void Reset();
	uint32 ReadConfig(uint32 offset, uint32 size);
	void WriteConfig(uint32 offset, uint32 size, uint32 value);
	bool RegisterOffset(const bus_request& request, uint32* offset, std::string* error) const;
	uint64 ReadRegister(uint32 offset, uint32 size);
	void WriteRegister(uint32 offset, uint32 size, uint64 value);
	void Trace(const std::string& line);

	SAA713xSimCard* fCard;
	int fDevice;
	card_maker fRestart;
	std::shared_ptr<SAA713xSimTrace> fTrace;
	uint32 fBarSize;
	uint32 fBarStart; // the configuration value of base register 0 at reset
	// The bytes kept here, their writable bits and their values.
	bool fKept[kSimConfigSize];
	uint8 fWritable[kSimConfigSize];
	uint8 fBytes[kSimConfigSize];
};

// Serves the link's requests until the machine closes it: true then; false, with *error, when
// a message cannot be received, served or answered.
bool ServeFunction(BusLink& link, SAA713xPCIFunction& function, std::string* error);

#endif // PCI_FUNCTION_H
