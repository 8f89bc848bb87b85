// The tool build's IR receiver: the six vendor code maps and the key decoding of each
// remote-control model.
#include "card/SAA713x_IR.h"

#include <cstdio>

#include "card/RC_Keys.h"
#include "card/SAA713x_GPIO.h"
#include "registers/SAA713x_Registers.h"

SAA713X_BUILD_NAMESPACE_BEGIN

namespace {

// #pragma mark - Vendor code maps (raw code, key number)

const rc_code corvane_rc_codes[] = {
	{0, 12},  // Power
	{2, 88},  // Full Screen
	{3, 1},   // 1
	{4, 2},   // 2
	{5, 3},   // 3
	{6, 100}, // Recall
	{7, 4},   // 4
	{8, 5},   // 5
	{9, 6},   // 6
	{11, 7},  // 7
	{12, 8},  // 8
	{13, 9},  // 9
	{14, 40}, // RF Switch/PIP select
	{15, 0},  // 0
	{16, 63}, // System select
	{17, 15}, // Display
	{18, 32}, // Channel +
	{19, 33}, // Channel -
	{20, 16}, // Volume +
	{21, 72}, // Sound or menu func. 1
	{23, 17}, // Volume -
	{24, 56}, // External 1
	{26, 37}, // Mono/Stereo
	{27, 13}, // Mute
};

const rc_code cinergy_rc_codes[] = {
	{0, 0},   // 0
	{1, 1},   // 1
	{2, 2},   // 2
	{3, 3},   // 3
	{4, 4},   // 4
	{5, 5},   // 5
	{6, 6},   // 6
	{7, 7},   // 7
	{8, 8},   // 8
	{9, 9},   // 9
	{10, 12}, // Power
	{11, 11}, // Channel/Program
	{12, 88}, // Full Screen
	{13, 32}, // Channel +
	{14, 33}, // Channel -
	{15, 16}, // Volume +
	{16, 17}, // Volume -
	{17, 40}, // RF Switch/PIP select
	{18, 10}, // 1/2/3 Digits
	{19, 72}, // Sound or menu func. 1
	{20, 13}, // Mute
	{21, 80}, // Cursor step up
	{22, 81}, // Cursor step down
	{23, 85}, // Cursor step left
	{24, 86}, // Cursor step right
	{28, 50}, // Rewind
	{29, 52}, // Forward
	{30, 55}, // Recording
	{31, 53}, // Play
	{34, 48}, // Pause
	{35, 54}, // Stop
};

const rc_code eztv_rc_codes[] = {
	{0, 0},    // 0
	{2, 35},   // 1st/2nd Language
	{3, 63},   // System select
	{4, 86},   // Cursor step right
	{5, 1},    // 1
	{6, 2},    // 2
	{7, 3},    // 3
	{8, 85},   // Cursor step left
	{9, 4},    // 4
	{10, 5},   // 5
	{11, 6},   // 6
	{12, 80},  // Cursor step up
	{13, 7},   // 7
	{14, 8},   // 8
	{15, 9},   // 9
	{16, 81},  // Cursor step down
	{17, 17},  // Volume -
	{18, 12},  // Power
	{20, 100}, // Recall
	{24, 32},  // Channel +
	{25, 33},  // Channel -
	{27, 13},  // Mute
	{31, 50},  // Rewind
	{32, 48},  // Pause
	{41, 52},  // Forward
	{42, 16},  // Volume +
	{43, 55},  // Recording
	{44, 54},  // Stop
	{45, 53},  // Play
	{47, 30},  // Search
	{48, 11},  // Channel/Program
};

const rc_code avacs_rc_codes[] = {
	{0, 55},   // Recording
	{1, 1},    // 1
	{2, 0},    // 0
	{3, 40},   // RF Switch/PIP select
	{4, 50},   // Rewind
	{5, 4},    // 4
	{6, 7},    // 7
	{8, 54},   // Stop
	{9, 5},    // 5
	{10, 8},   // 8
	{11, 2},   // 2
	{12, 52},  // Forward
	{17, 53},  // Play
	{18, 9},   // 9
	{19, 100}, // Recall
	{20, 17},  // Volume -
	{21, 6},   // 6
	{22, 16},  // Volume +
	{23, 33},  // Channel -
	{24, 13},  // Mute
	{25, 88},  // Full Screen
	{27, 3},   // 3
	{28, 30},  // Search
	{30, 12},  // Power
	{31, 32},  // Channel +
};

const rc_code avermedia_rc_codes[] = {
	{0, 12},   // Power
	{1, 110},  // Cyan
	{4, 72},   // Sound or menu func. 1
	{6, 53},   // Play
	{8, 15},   // Display
	{10, 13},  // Mute
	{12, 88},  // Full Screen
	{14, 109}, // Yellow
	{17, 33},  // Channel -
	{20, 5},   // 5
	{22, 48},  // Pause
	{24, 2},   // 2
	{28, 8},   // 8
	{30, 17},  // Volume -
	{33, 108}, // Green
	{34, 0},   // 0
	{36, 4},   // 4
	{38, 55},  // Recording
	{40, 1},   // 1
	{42, 30},  // Search
	{44, 7},   // 7
	{46, 107}, // Red
	{49, 32},  // Channel +
	{50, 50},  // Rewind
	{52, 6},   // 6
	{54, 54},  // Stop
	{56, 3},   // 3
	{60, 9},   // 9
	{62, 16},  // Volume +
};

const rc_code videomate_rc_codes[] = {
	{4, 55},  // Recording
	{7, 54},  // Stop
	{8, 48},  // Pause
	{10, 50}, // Rewind
	{11, 85}, // Cursor step left
	{12, 80}, // Cursor step up
	{13, 86}, // Cursor step right
	{14, 81}, // Cursor step down
	{15, 52}, // Forward
	{16, 32}, // Channel +
	{18, 16}, // Volume +
	{19, 33}, // Channel -
	{20, 13}, // Mute
	{21, 17}, // Volume -
	{22, 1},  // 1
	{23, 2},  // 2
	{24, 3},  // 3
	{25, 4},  // 4
	{26, 5},  // 5
	{27, 6},  // 6
	{28, 7},  // 7
	{29, 8},  // 8
	{30, 9},  // 9
	{31, 0},  // 0
	{32, 35}, // 1st/2nd Language
	{33, 38}, // Sleep Timer
	{34, 11}, // Channel/Program
};
// #pragma mark - Model parameters

// What SetIRModel selects for each model. A nonzero polling period switches on repeat
// suppression; it is not used as a time.
struct ir_model_params {
	ir_model model;
	uint32 codeMask;
	uint32 keyDownMask;
	uint32 keyUpMask;
	uint32 pollingPeriod;
	const rc_code* codes;
	uint8 codeCount;
};

template <size_t count>
constexpr uint8
RecordCount(const rc_code (&)[count])
{
	return static_cast<uint8>(count);
}

const uint32 kNoPins = 0;
const uint32 kNoPollingPeriod = 0;
const uint32 kRepeatPollingPeriod = 50;

const ir_model_params ir_model_table[] = {
	{IR_MODEL_CORVANE, kGPIOIRCorvaneCodeMask, kGPIOIRCorvaneKeyDown, kNoPins, kNoPollingPeriod,
	 corvane_rc_codes, RecordCount(corvane_rc_codes)},
	{IR_MODEL_CINERGY, kGPIOIRCinergyCodeMask, kNoPins, kGPIOIRCinergyKeyUp, kNoPollingPeriod,
	 cinergy_rc_codes, RecordCount(cinergy_rc_codes)},
	{IR_MODEL_EZTV, kGPIOIREZTVCodeMask, kNoPins, kGPIOIREZTVKeyUp, kRepeatPollingPeriod,
	 eztv_rc_codes, RecordCount(eztv_rc_codes)},
	{IR_MODEL_AVACS, kGPIOIRAvacsCodeMask, kNoPins, kGPIOIRAvacsKeyUp, kRepeatPollingPeriod,
	 avacs_rc_codes, RecordCount(avacs_rc_codes)},
	{IR_MODEL_AVERMEDIA, kGPIOIRAverMediaCodeMask, kGPIOIRAverMediaKeyDown, kNoPins,
	 kRepeatPollingPeriod, avermedia_rc_codes, RecordCount(avermedia_rc_codes)},
	{IR_MODEL_VIDEOMATE, kGPIOIRVideoMateCodeMask, kNoPins, kGPIOIRVideoMateKeyUp,
	 kRepeatPollingPeriod, videomate_rc_codes, RecordCount(videomate_rc_codes)},
};

const uint8 kDefaultVerbosity = 2;
const uint32 kStatusBits = 32;


const ir_model_params*
FindModel(ir_model model)
{
	for (const ir_model_params& params : ir_model_table) {
		if (params.model == model)
			return &params;
	}
	return nullptr;
}

} // namespace


SAA713xIR::SAA713xIR(SAA713xGPIO& gpio)
	: fGPIO(gpio), fModel(IR_MODEL_NONE), fCodeMask(0), fKeyDownMask(0), fKeyUpMask(0),
	  fLastStatus(0), fPollingPeriod(0), fCodes(nullptr), fCodeCount(0),
	  fVerbosity(kDefaultVerbosity), fInitStatus(B_ERROR)
{}


SAA713xIR::~SAA713xIR() {}


void
SAA713xIR::SetIRModel(ir_model model)
{
	if (model == fModel)
		return;

	fModel = model;
	fKeyDownMask = 0;
	fKeyUpMask = 0;
	fPollingPeriod = 0;
	fCodes = nullptr;
	fCodeCount = 0;
	fInitStatus = B_OK;

	const ir_model_params* params = FindModel(model);
	if (params == nullptr) {
		// The code mask of the previous model stays; the map stays empty.
		fInitStatus = B_ERROR;
		fprintf(stderr, "Invalid IR Model\n");
		return;
	}

	fCodeMask = params->codeMask;
	fKeyDownMask = params->keyDownMask;
	fKeyUpMask = params->keyUpMask;
	fPollingPeriod = params->pollingPeriod;
	fCodes = params->codes;
	fCodeCount = params->codeCount;
}


int8
SAA713xIR::GetIRCode()
{
	uint32 status = fGPIO.GetGPIOStatus();
	if (fPollingPeriod != 0 && status == fLastStatus)
		return -1;

	// A status rejected below still counts as the previous one for repeat suppression.
	fLastStatus = status;
	if (fKeyDownMask != 0 && (status & fKeyDownMask) == 0)
		return -1;
	if (fKeyUpMask != 0 && (status & fKeyUpMask) != 0)
		return -1;

	uint32 code = ExtractCode(status);
	PrintKey(status, code);
	return static_cast<int8>(code);
}


uint32
SAA713xIR::ExtractCode(uint32 status) const
{
	uint32 code = 0;
	uint32 nextBit = 0;
	for (uint32 bit = 0; bit < kStatusBits; bit++) {
		uint32 pin = 1u << bit;
		if ((fCodeMask & pin) == 0)
			continue;
		if ((status & pin) != 0)
			code |= 1u << nextBit;
		nextBit++;
	}
	return code;
}


status_t
SAA713xIR::polling_thread(void* data)
{
	(void)data;
	return B_OK;
}


status_t
SAA713xIR::InitCheck() const
{
	return fInitStatus;
}


ir_model
SAA713xIR::IRModel() const
{
	return fModel;
}


void
SAA713xIR::SetVerbosity(uint8 level)
{
	fVerbosity = level;
}


const rc_code*
SAA713xIR::FindCode(uint32 code) const
{
	for (uint8 index = 0; index < fCodeCount; index++) {
		if (fCodes[index].code == code)
			return &fCodes[index];
	}
	return nullptr;
}


void
SAA713xIR::PrintKey(uint32 status, uint32 code) const
{
	const rc_code* record = FindCode(code);
	if (record == nullptr) {
		printf("[IR] Uknown Key: GPIO = 0x%08lX, Key Code = %ld\n",
			   static_cast<unsigned long>(status), static_cast<long>(code));
		return;
	}

	printf("[IR] Key = \"%-22s\"%s", rc_keys[record->key].name, fVerbosity != 0 ? " " : "\n");
	if (fVerbosity != 0) {
		printf("GPIO = 0x%08lX, Key Code = %ld\n", static_cast<unsigned long>(status),
			   static_cast<long>(code));
	}
}

SAA713X_BUILD_NAMESPACE_END
