// The tool build's IR receiver: model selection, the key-down, key-up and repeat tests, the
// packing of the code pins, the key and unknown-key lines, and the card's GetIRCode.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "card/SAA713x_Card.h"
#include "tests/shared_helpers/CapturedOutput.h"
#include "tests/shared_helpers/SimCardFixture.h"
#include "tests/shared_helpers/TableRow.h"
#include "tests/tool/IRReceiverFixture.h"

namespace {

// With kNegativeModel this gives a value on either side of the valid models, so both ends of the
// range are tried.
const ir_model kInvalidModel = static_cast<ir_model>(7);
const ir_model kNegativeModel = static_cast<ir_model>(-3);

// Corvane remote: pin 18 down, pins 25 and 27 give code 20, "Volume +".
const uint32 kCorvaneVolumeUp = 0x0A040000;
// The code pins are 22, 23, 25, 26 and 27, packed from the lowest up. Pin 25 is therefore bit 2
// and pin 27 bit 4: 4 + 16 = 20.
const char* const kCorvaneVolumeUpLine =
	"[IR] Key = \"Volume +              \" GPIO = 0x0A040000, Key Code = 20\n";
// EZTV remote: pins 2, 3, 5 and 6 give code 27, "Mute"; pin 1 would mean key up.
const uint32 kEZTVMute = 0x0000006C;
// Here the code pins are 2 to 6 and 8, so pins 2, 3, 5 and 6 become bits 0, 1, 3 and 4: 1 + 2 + 8
// + 16 = 27.
const char* const kEZTVMuteLine =
	"[IR] Key = \"Mute                  \" GPIO = 0x0000006C, Key Code = 27\n";

struct receiver_case : table_row {
	std::vector<ir_model> models; // SetIRModel calls, in order
	// At 2 a key line also shows the pins and the code, at 0 only the name. The line for an
	// unknown key is the same at both.
	uint8 verbosity;
	std::vector<uint32> pins; // the input pins at successive latches, one poll each
	// -1 stands for no key: not pressed, released or a suppressed repeat. An unknown key still
	// returns its code.
	std::vector<int> results;
	const char* out;
	const char* err; // of the model selection and the polls
	// B_OK only while the model selected last is a valid one.
	status_t initCheck;
};

// In the EZTV repeat row the release polls must be remembered too: that is why the last poll of
// the same key gives 27 again and not -1. A new receiver remembers 0, so a first status of 0
// counts as a repeat, yet the same 0 after Mute is key 0. After an invalid model the old code pins
// still give 20, but the key-down test is gone: 0x0A000000 lacks pin 18 and is reported at both
// polls.
const receiver_case kReceiverCases[] = {
	{"CorvaneKeyNamePaddedToTwentyTwo",
	 {IR_MODEL_CORVANE},
	 2,
	 {kCorvaneVolumeUp},
	 {20},
	 kCorvaneVolumeUpLine,
	 "",
	 B_OK},
	{"CorvaneWithoutKeyDownPinGivesNoKey",
	 {IR_MODEL_CORVANE},
	 2,
	 {0x0A000000, 0},
	 {-1, -1},
	 "",
	 "",
	 B_OK},
	{"CorvaneHeldKeyReportedAtEveryPoll",
	 {IR_MODEL_CORVANE},
	 2,
	 {kCorvaneVolumeUp, kCorvaneVolumeUp},
	 {20, 20},
	 "[IR] Key = \"Volume +              \" GPIO = 0x0A040000, Key Code = 20\n"
	 "[IR] Key = \"Volume +              \" GPIO = 0x0A040000, Key Code = 20\n",
	 "",
	 B_OK},
	{"CorvanePinsOutsideTheCodeMaskIgnored",
	 {IR_MODEL_CORVANE},
	 2,
	 {0x8B040001},
	 {20},
	 "[IR] Key = \"Volume +              \" GPIO = 0x8B040001, Key Code = 20\n",
	 "",
	 B_OK},
	{"CorvaneUnknownCodesStillReturned",
	 {IR_MODEL_CORVANE},
	 2,
	 {0x00440000, 0x0EC40000},
	 {1, 31},
	 "[IR] Uknown Key: GPIO = 0x00440000, Key Code = 1\n"
	 "[IR] Uknown Key: GPIO = 0x0EC40000, Key Code = 31\n",
	 "",
	 B_OK},
	{"EZTVRepeatSuppressedAndKeyUpPin",
	 {IR_MODEL_EZTV},
	 2,
	 {kEZTVMute, kEZTVMute, kEZTVMute | 0x2, kEZTVMute | 0x2, kEZTVMute},
	 {27, -1, -1, -1, 27},
	 "[IR] Key = \"Mute                  \" GPIO = 0x0000006C, Key Code = 27\n"
	 "[IR] Key = \"Mute                  \" GPIO = 0x0000006C, Key Code = 27\n",
	 "",
	 B_OK},
	{"EZTVNewReceiverCountsStatusZeroAsTheLastOne",
	 {IR_MODEL_EZTV},
	 2,
	 {0, kEZTVMute, 0},
	 {-1, 27, 0},
	 "[IR] Key = \"Mute                  \" GPIO = 0x0000006C, Key Code = 27\n"
	 "[IR] Key = \"0                     \" GPIO = 0x00000000, Key Code = 0\n",
	 "",
	 B_OK},
	{"CinergyPin18IsKeyUpAndNoRepeatSuppression",
	 {IR_MODEL_CINERGY},
	 2,
	 {0x00040014, 0x00000014, 0x00000014},
	 {-1, 20, 20},
	 "[IR] Key = \"Mute                  \" GPIO = 0x00000014, Key Code = 20\n"
	 "[IR] Key = \"Mute                  \" GPIO = 0x00000014, Key Code = 20\n",
	 "",
	 B_OK},
	{"AverMediaNeedsKeyDownPin4",
	 {IR_MODEL_AVERMEDIA},
	 2,
	 {0x00000140, 0x00000150},
	 {-1, 10},
	 "[IR] Key = \"Mute                  \" GPIO = 0x00000150, Key Code = 10\n",
	 "",
	 B_OK},
	{"VerbosityZeroPrintsTheNameOnly",
	 {IR_MODEL_CORVANE},
	 0,
	 {kCorvaneVolumeUp, 0x00440000},
	 {20, 1},
	 "[IR] Key = \"Volume +              \"\n"
	 "[IR] Uknown Key: GPIO = 0x00440000, Key Code = 1\n",
	 "",
	 B_OK},
	{"NoModelPacksCodeZero",
	 {},
	 2,
	 {kCorvaneVolumeUp, kCorvaneVolumeUp},
	 {0, 0},
	 "[IR] Uknown Key: GPIO = 0x0A040000, Key Code = 0\n"
	 "[IR] Uknown Key: GPIO = 0x0A040000, Key Code = 0\n",
	 "",
	 B_ERROR},
	{"SelectingNoModelOnANewReceiverChangesNothing",
	 {IR_MODEL_NONE},
	 2,
	 {kCorvaneVolumeUp},
	 {0},
	 "[IR] Uknown Key: GPIO = 0x0A040000, Key Code = 0\n",
	 "",
	 B_ERROR},
	{"SelectingTheCurrentModelAgainChangesNothing",
	 {IR_MODEL_EZTV, IR_MODEL_EZTV},
	 2,
	 {kEZTVMute},
	 {27},
	 kEZTVMuteLine,
	 "",
	 B_OK},
	{"InvalidModelTwiceReportedOnce",
	 {kInvalidModel, kInvalidModel},
	 2,
	 {kCorvaneVolumeUp},
	 {0},
	 "[IR] Uknown Key: GPIO = 0x0A040000, Key Code = 0\n",
	 "Invalid IR Model\n",
	 B_ERROR},
	{"InvalidModelKeepsTheCodePinsButNoMap",
	 {IR_MODEL_CORVANE, kNegativeModel},
	 2,
	 {0x0A000000, 0x0A000000},
	 {20, 20},
	 "[IR] Uknown Key: GPIO = 0x0A000000, Key Code = 20\n"
	 "[IR] Uknown Key: GPIO = 0x0A000000, Key Code = 20\n",
	 "Invalid IR Model\n",
	 B_ERROR},
	{"ValidModelAfterAnInvalidOne",
	 {kInvalidModel, IR_MODEL_CORVANE},
	 2,
	 {kCorvaneVolumeUp},
	 {20},
	 kCorvaneVolumeUpLine,
	 "Invalid IR Model\n",
	 B_OK},
};

class ReceiverCases : public IRReceiverTest, public testing::WithParamInterface<receiver_case> {};

} // namespace


TEST_P(ReceiverCases, ResultsAndLines)
{
	const receiver_case& row = GetParam();
	// Kept apart from the output of the polls, which Poll captures on its own; the two are joined
	// in that order below.
	std::string selectErr = SelectModels(row.models);
	Receiver().SetVerbosity(row.verbosity);
	ir_run run = Poll(row.pins);

	EXPECT_EQ(run.results, row.results);
	EXPECT_EQ(run.out, row.out);
	EXPECT_EQ(selectErr + run.err, row.err);
	EXPECT_EQ(Receiver().InitCheck(), row.initCheck);
	// The receiver reports the model asked for last, even an invalid one, and so a second request
	// for the same invalid model changes and prints nothing. The empty list is handled apart
	// because back() needs an element.
	EXPECT_EQ(Receiver().IRModel(), row.models.empty() ? IR_MODEL_NONE : row.models.back());
}


INSTANTIATE_TEST_SUITE_P(IRReceiver, ReceiverCases, testing::ValuesIn(kReceiverCases), RowName());


TEST_F(IRReceiverTest, NewReceiverHasNoModelAndTouchesNoRegister)
{
	EXPECT_EQ(Receiver().IRModel(), IR_MODEL_NONE);
	EXPECT_EQ(Receiver().InitCheck(), B_ERROR);
	// The constructor must leave the chip alone; the first access belongs to the first poll.
	EXPECT_TRUE(Card().Log().RegisterAccesses().empty());
}


TEST_F(IRReceiverTest, RepeatSuppressionRemembersTheStatusAcrossModelChanges)
{
	SelectModels({IR_MODEL_EZTV});
	// Leaves this status as the remembered one; without it the -1 below would prove nothing.
	ASSERT_EQ(Poll({kEZTVMute}).results, std::vector<int>{27});

	// The detour over another model is needed, since selecting the current model again changes
	// nothing and would not test the switch.
	SelectModels({IR_MODEL_AVACS, IR_MODEL_EZTV});
	ir_run run = Poll({kEZTVMute});
	// The remembered status belongs to the receiver, not to the model, so a key held during the
	// switch is still a repeat.
	EXPECT_EQ(run.results, std::vector<int>{-1});
	EXPECT_EQ(run.out, "");
}


// #pragma mark - The card's GetIRCode

class CardIRCodeTest : public SimCardTest {};


TEST_F(CardIRCodeTest, CardSelectsCorvaneAndReturnsNoKeyAs255)
{
	// The first word is the Volume + code without its key-down pin 18. There is one word for each
	// GetIRCode call, so the test also needs the card's construction to use up no latch.
	Card().SetGPIOScript({0x0A000000, kCorvaneVolumeUp}, false);
	std::unique_ptr<SAA713xCard> card = std::make_unique<SAA713xCard>();
	ASSERT_TRUE(card->InitCheck());

	// Starts at 0, so that the 255 can only come from the call.
	uint8 noKey = 0;
	uint8 key = 0;
	captured_output output = CaptureOutput([&] {
		noKey = card->GetIRCode();
		key = card->GetIRCode();
	});

	// The receiver's -1 turns into 255 in a byte. No key can be mistaken for it, as five code pins
	// reach 31 at most.
	EXPECT_EQ(noKey, 255);
	EXPECT_EQ(key, 20);
	// Nothing here sets a verbosity, so the card's own setting must be one that prints the pins
	// and the code. The poll without a key adds no line.
	EXPECT_EQ(output.out, kCorvaneVolumeUpLine);
}
