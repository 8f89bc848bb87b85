// Fuzzes the simulated card's description parser, and checks that a description it refuses
// is reported as "FILE:LINE: what is wrong".
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>

#include "chip/SimCard.h"

namespace {

const char* const kFileName = "card.txt";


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
	std::string text(reinterpret_cast<const char*>(data), size);
	std::string error;
	std::unique_ptr<SAA713xSimCard> card = SAA713xSimCard::Parse(text, kFileName, &error);
	if (card != nullptr)
		return 0;

	std::string prefix = std::string(kFileName) + ":";
	Check(error.compare(0, prefix.size(), prefix) == 0);
	size_t digits = prefix.size();
	while (digits < error.size() && isdigit(static_cast<unsigned char>(error[digits])) != 0)
		digits++;
	Check(digits > prefix.size() && error.compare(digits, 2, ": ") == 0);
	return 0;
}
