// The add-on build's IR receiver, through the card: the 50 ms waits until the key-down pin,
// the "[IR] Code is" line and the code pins returned unpacked; a wait with no key down ends
// after 100 reads with 255 and no line.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "card/SAA713x_Card.h"
#include "tests/shared_helpers/CapturedOutput.h"
#include "tests/shared_helpers/SimCardFixture.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

struct addon_ir_case : table_row {
	std::vector<uint32> pins; // the input pins at successive latches
	uint8 result;
	const char* out;
	size_t waits; // 50 ms sleeps, one before each latch
};

// Pins with no key down before read, and the key-down pin alone at it.
std::vector<uint32>
KeyDownAtRead(size_t read)
{
	std::vector<uint32> pins(read - 1, 0x0EC00000);
	pins.push_back(0x00040000);
	return pins;
}


const addon_ir_case kAddOnIRCases[] = {
	{"CorvaneCodePinsUnpacked", {0x0A040000}, 0xA0, "[IR] Code is 0xA040000\n", 1},
	{"KeyDownPinAloneGivesZero", {0x00040000}, 0, "[IR] Code is 0x40000\n", 1},
	{"WaitsUntilTheKeyDownPin", {0, 0x0EC00000, 0x0EC40001}, 0xEC, "[IR] Code is 0xEC40001\n", 3},
	{"KeyDownAtTheLastReadOfTheBound", KeyDownAtRead(100), 0, "[IR] Code is 0x40000\n", 100},
	{"NoKeyDownGivesUpAfterTheBound", {0x0EC00000}, 0xFF, "", 100},
};

class AddOnIRCases : public SimCardTest, public testing::WithParamInterface<addon_ir_case> {};

} // namespace


TEST_P(AddOnIRCases, ResultLineAndWaits)
{
	const addon_ir_case& row = GetParam();
	std::unique_ptr<SAA713xCard> card = std::make_unique<SAA713xCard>();
	ASSERT_TRUE(card->InitOk());
	Card().SetGPIOScript(row.pins, false);
	Card().Log().Clear();

	uint8 result = 0;
	std::string out = CaptureOutput([&] { result = card->GetIRCode(); }).out;

	EXPECT_EQ(result, row.result);
	EXPECT_EQ(out, row.out);
	EXPECT_EQ(Card().Log().Snoozes(), std::vector<bigtime_t>(row.waits, 50000));
}


INSTANTIATE_TEST_SUITE_P(AddOnIRReceiver, AddOnIRCases, testing::ValuesIn(kAddOnIRCases),
						 RowName());
