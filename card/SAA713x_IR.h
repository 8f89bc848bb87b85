// The card's infrared remote-control receiver, read through the GPIO pins. The tool build
// knows six remote-control models: it checks the model's key-down and key-up pins, packs the
// code pins into a key code and prints the key's name. The add-on build's receiver is smaller:
// it waits until a key is down and returns the code pins unpacked.
#ifndef SAA713X_IR_H
#define SAA713X_IR_H

#include "driver/BuildNamespace.h"
#include "platform/Types.h"

SAA713X_BUILD_NAMESPACE_BEGIN

class SAA713xGPIO;

#ifndef SAA713X_ADDON_BUILD
// #pragma mark - Tool build

struct rc_code;

// The remote-control models; the fixed underlying type keeps any number passed in defined.
enum ir_model : int32 {
	IR_MODEL_NONE = 0,
	IR_MODEL_CORVANE = 1,
	IR_MODEL_CINERGY = 2,
	IR_MODEL_EZTV = 3,
	IR_MODEL_AVACS = 4,
	IR_MODEL_AVERMEDIA = 5,
	IR_MODEL_VIDEOMATE = 6
};

class SAA713xIR {
public:
	explicit SAA713xIR(SAA713xGPIO& gpio);
	virtual ~SAA713xIR();

	void SetIRModel(ir_model model);
	// The key code of a new key, or -1 when the GPIO status holds none.
	int8 GetIRCode();
	uint32 ExtractCode(uint32 status) const;
	// A thread function that returns 0 at once; the receiver's interface keeps it, though no
	// program of this system starts it.
	static status_t polling_thread(void* data);

	status_t InitCheck() const;
	ir_model IRModel() const;
	void SetVerbosity(uint8 level);

private:
	const rc_code* FindCode(uint32 code) const;
	void PrintKey(uint32 status, uint32 code) const;

private:
	SAA713xGPIO& fGPIO;
	ir_model fModel;
	uint32 fCodeMask;
	uint32 fKeyDownMask;
	uint32 fKeyUpMask;
	uint32 fLastStatus;
	uint32 fPollingPeriod;
	const rc_code* fCodes;
	uint8 fCodeCount;
	uint8 fVerbosity;
	status_t fInitStatus;
};

#else // SAA713X_ADDON_BUILD
// #pragma mark - Add-on build

class SAA713xIR {
public:
	explicit SAA713xIR(SAA713xGPIO& gpio);
	virtual ~SAA713xIR();

	// Waits until a key is down and returns its code pins, unpacked; 255 when no key came
	// down within the wait's bound (5 s).
	uint8 GetIRCode();

private:
	SAA713xGPIO& fGPIO;
	uint32 fCodeMask;
	uint8 fLastCode;
};

#endif // SAA713X_ADDON_BUILD

SAA713X_BUILD_NAMESPACE_END

#endif // SAA713X_IR_H
