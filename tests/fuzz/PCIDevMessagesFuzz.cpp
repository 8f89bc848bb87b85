// Fuzzes the device server's message parser on a stream of messages, serving each request it
// accepts to the built-in card's function, and checks that every parse takes a whole message
// or says what is wrong, that an answer never holds more bytes than were asked for, and that
// no access reaches the register window past its end.
#include <cstdlib>
#include <memory>
#include <string>

#include "chip/SimCard.h"
#include "pcidev/BusLink.h"
#include "pcidev/PCIFunction.h"

namespace {

const size_t kHeaderSize = 16;
const int kByteBits = 8;


void
Check(bool condition)
{
	if (!condition)
		abort();
}

} // namespace


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::unique_ptr<SAA713xSimCard> card = SAA713xSimCard::CreateDefault();
	card->KeepLog();
	SAA713xPCIFunction function(*card, card->Chip(), nullptr);
	uint32 windowSize = card->PCIDevice(card->Chip()).bar0_size;

	size_t at = 0;
	for (;;) {
		size_t used = 0;
		bus_request request;
		std::string error;
		bus_parse_result result = BusParseMessage(data + at, size - at, &used, &request, &error);
		if (result == BUS_INCOMPLETE)
			break;
		Check((result == BUS_MALFORMED) == !error.empty());
		if (result == BUS_MALFORMED)
			break;
		Check(used >= kHeaderSize && used <= size - at);
		at += used;

		uint64 answer = ~0ull;
		if (!function.Serve(request, &answer, &error)) {
			Check(!error.empty());
			break;
		}
		if (request.size < sizeof(uint64) &&
			(request.kind == BUS_CONFIG_READ || request.kind == BUS_REGISTER_READ))
			Check(answer >> (request.size * kByteBits) == 0);
	}
	for (const sim_register_access& access : card->Log().RegisterAccesses())
		Check(access.offset + access.width / kByteBits <= windowSize);
	return 0;
}
