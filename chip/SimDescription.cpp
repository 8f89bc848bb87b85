// The built-in default card and the parser of card description files: one setting per line,
// '#' starts a comment, numbers in decimal or 0x-hex, PCI ids as VENDOR:DEVICE in hex.
#include "chip/SimCard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>

#include "chip/SimBusClock.h"
#include "chip/SimInternal.h"
#include "chip/SimReception.h"
#include "chip/SimRegisters.h"
#include "platform/FormattedText.h"
#include "platform/KernelKit.h"

namespace {

// #pragma mark - The default card

const uint16 kDefaultSubsystemVendor = 0x1131;
const uint16 kDefaultSubsystem = 0x2001;
const uint8 kDefaultRevision = 0x01;
const uint8 kTunerAddress = 0xC2;
const uint8 kTunerStatus = 0x46;
// The stations the default card's tuner receives, in kHz.
const int32 kDefaultStations[] = {89300, 94200, 101700, 106250};
const uint8 kDemodulatorAddress = 0x86;
// The demodulator, EEPROM and tuner addresses are all even: the I2C address here is the 8-bit
// write form, whose bit 0 is the read bit.
const uint8 kEEPROMAddress = 0xA0;

// A mostly blank EEPROM that begins, as a real card's does, with the PCI subsystem vendor
// and subsystem ids, little-endian, followed by a few bytes of board configuration.
const uint8 kDefaultEEPROM[] = {
	0x31, 0x11, 0x01, 0x20, 0x54, 0x20, 0x1C, 0x00, 0x43, 0x43, 0xA9,
	0x1C, 0x55, 0xD2, 0xB2, 0x92, 0x00, 0x00, 0x62, 0x08, 0xFF, 0x20,
};

// The remote control's receiver: a key is down while pin 18 is high, and pins 22, 23, 25,
// 26 and 27 carry bits 0 to 4 of the key's code.
const uint32 kKeyDownPin = 0x00040000;
const int kCodePins[] = {22, 23, 25, 26, 27};
// "Volume +", "Channel +", "Mute", "1": one press each, two seconds apart at the 50 ms
// latches of the remote-control test.
const uint8 kDefaultKeyCodes[] = {20, 18, 27, 3};
const int kLatchesPerKey = 40;
// This is an index into the 40 latches of one key, so it must stay below kLatchesPerKey. The zero
// words on both sides of the press show the key as up, so two presses in a row never run together,
// even where the script loops.
const int kLatchesBeforePress = 20;


// Turns a key code into the word of input pins that the receiver shows while the key is down. Code
// 20 is binary 10100, so bits 2 and 4 raise pins 25 and 27, and with the key-down pin the word is
// 0x0A040000. Code bits above 4 have no pin and are dropped.
uint32
KeyPins(uint8 code)
{
	uint32 pins = kKeyDownPin;
	for (size_t bit = 0; bit < sizeof(kCodePins) / sizeof(kCodePins[0]); bit++) {
		if ((code & (1u << bit)) != 0)
			pins |= 1u << kCodePins[bit];
	}
	return pins;
}


// Adds the default card's chip and what is on its bus; returns the chip's index, or -1 when
// the card has no room for it.
int
AddDefaultCard(SAA713xSimCard& card, std::string* error = nullptr)
{
	sim_pci_device chip;
	chip.vendor_id = 0x1131;
	chip.device_id = 0x7134;
	chip.subsystem_vendor_id = kDefaultSubsystemVendor;
	chip.subsystem_id = kDefaultSubsystem;
	chip.revision = kDefaultRevision;
	// The chip goes in first because its index tells each call below which device to set up.
	int index = card.AddPCIDevice(chip, error);
	if (index < 0)
		return index;

	// The tuner is put on the bus before its stations are set, since the reception is given by the
	// tuner's address. I2C() keeps the same order.
	card.AddTuner(kTunerAddress, kTunerStatus, index);
	card.SetTunerReception(
		kTunerAddress, std::vector<int32>(std::begin(kDefaultStations), std::end(kDefaultStations)),
		0, index);
	card.AddBusDevice(kDemodulatorAddress, index);
	card.AddEEPROM(kEEPROMAddress,
				   std::vector<uint8>(kDefaultEEPROM, kDefaultEEPROM + sizeof(kDefaultEEPROM)),
				   index);

	// Four keys of 40 words make a script of 160 words with presses at words 20, 60, 100 and 140.
	// It is set to loop, so the latch after word 159 takes word 0 again.
	std::vector<uint32> script;
	for (uint8 code : kDefaultKeyCodes) {
		std::vector<uint32> press(kLatchesPerKey, 0);
		press[kLatchesBeforePress] = KeyPins(code);
		script.insert(script.end(), press.begin(), press.end());
	}
	card.SetGPIOScript(script, true, index);
	return index;
}


// #pragma mark - Parsing

const uint32 kMaxBarSize = 0x1000000;
const uint32 kEEPROMSize = 256;
const uint8 kReadBit = 0x01;
// Well inside the range of an int, which BusyReads() relies on when it casts the parsed number.
const int kMaxBusyReads = 1000000;

// One fault that a line can switch on by name alone. The faults "open" and "i2c" take further
// values, so Fault() handles them itself before it searches this table.
struct fault_name {
	const char* name;
	sim_fault fault;
};

const fault_name sim_fault_names[] = {
	{"map", SIM_FAULT_MAP},
	{"unmap", SIM_FAULT_UNMAP},
	{"config-read", SIM_FAULT_CONFIG_READ},
	{"config-write", SIM_FAULT_CONFIG_WRITE},
	{"thread", SIM_FAULT_THREAD},
};


// The number of values that an option of a pci line takes; 0 for an unknown option.
size_t
PCIOptionValues(const std::string& option)
{
	// This list and the chain of tests in PCIOption() must name the same options. A name added
	// only here would fall through that chain and be parsed as bar0.
	const char* const kSingleValued[] = {"subsystem", "revision",   "power",
										 "pmdata",    "bar0-flags", "at"};
	if (option == "bar0")
		return 2;
	for (const char* name : kSingleValued) {
		if (option == name)
			return 1;
	}
	return 0;
}


// Applies the lines of a description to a card; the first bad line stops it with fError.
// The settings of a chip go to the chip of the nearest pci line above that names an SAA713x
// function, and before any such line to the first SAA713x chip.
class SAA713xSimDescriptionParser {
public:
	explicit SAA713xSimDescriptionParser(SAA713xSimCard& card) : fCard(card), fChip(kSimChip) {}

	bool ParseLine(const std::string& line);
	const std::string&
	Error() const
	{
		return fError;
	}

private:
	bool Fail(const std::string& what);
	// The token readers, from here to Words(), return false once Fail() has set fError, so callers
	// just pass the false on. The output counts only on success: Address() can have written its
	// byte, and Words() can have added some words, before the token that fails.
	bool Number(const std::string& token, uint64 max, uint64* value);
	bool Byte(const std::string& token, uint8* value);
	bool Id(const std::string& token, uint16* vendor, uint16* device);
	bool Position(const std::string& token, sim_pci_device* device);
	bool Status(const std::string& token, uint8* status);
	bool Address(const std::string& token, uint8* address);
	bool Words(size_t first, std::vector<uint32>* words);

	bool PCI();
	bool PCIOption(size_t* at, sim_pci_device* device);
	bool I2C();
	bool GPIO(bool loop);
	bool BusyReads();
	bool I2CClock();
	bool Outcomes();
	bool ErrorClear();
	bool Fault();
	// Refuses tokens beyond the first count. It does not notice missing ones, which each setting
	// checks for itself.
	bool Expect(size_t count);

	// Not owned, so the card must outlive the parser. Settings of the lines before a bad one have
	// already been applied to it.
	SAA713xSimCard& fCard;
	int fChip; // the device whose chip the settings go to
	// The words of the current line, replaced by each ParseLine(); word 0 is the setting's name.
	std::vector<std::string> fTokens;
	// Meaningful only after ParseLine() has returned false, as a good line does not clear it.
	std::string fError;
};


bool
SAA713xSimDescriptionParser::ParseLine(const std::string& line)
{
	// Without a '#', find() gives npos and substr() keeps the whole line. A '#' cuts even inside a
	// word, so "0x10#x" leaves "0x10". Splitting at white space also drops the carriage return of
	// a line that ends in CR LF.
	std::istringstream words(line.substr(0, line.find('#')));
	fTokens.clear();
	for (std::string token; words >> token;)
		fTokens.push_back(token);
	// Blank lines and lines with only a comment are accepted and change nothing.
	if (fTokens.empty())
		return true;

	const std::string& setting = fTokens[0];
	if (setting == "pci")
		return PCI();
	if (setting == "i2c")
		return I2C();
	if (setting == "gpio")
		return GPIO(false);
	if (setting == "gpio-loop")
		return GPIO(true);
	if (setting == "i2c-busy-reads")
		return BusyReads();
	if (setting == "i2c-clock")
		return I2CClock();
	if (setting == "i2c-outcomes")
		return Outcomes();
	if (setting == "i2c-error-clear")
		return ErrorClear();
	if (setting == "fault")
		return Fault();
	// Adds the default chip to whatever the card already holds. Lines after it change that chip,
	// so a description can start from the default card and adjust it.
	if (setting == "default") {
		if (!Expect(1))
			return false;
		std::string error;
		int index = AddDefaultCard(fCard, &error);
		if (index < 0)
			return Fail(error);
		fChip = index;
		return true;
	}
	return Fail("unknown setting '" + setting + "'");
}


bool
SAA713xSimDescriptionParser::Fail(const std::string& what)
{
	// The constant false lets a caller report and leave in one statement, "return Fail(...)".
	fError = what;
	return false;
}


bool
SAA713xSimDescriptionParser::Number(const std::string& token, uint64 max, uint64* value)
{
	// A lone "0x" is too short to count as hex, so it is read as decimal and refused at the 'x'. A
	// leading 0 does not mean octal: "010" is ten.
	bool hex = token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
	size_t first = hex ? 2 : 0;
	bool shaped = token.size() > first;
	// Each character is checked first because strtoull() by itself would accept leading spaces, a
	// sign, or rubbish after the digits; "-1" would come back as a huge number.
	for (size_t i = first; shaped && i < token.size(); i++) {
		unsigned char digit = static_cast<unsigned char>(token[i]);
		shaped = hex ? isxdigit(digit) != 0 : isdigit(digit) != 0;
	}
	// strtoull() sets errno on overflow but does not clear it on success, so an old value would
	// make a good number look bad. A number too large for 64 bits is reported as a bad number, not
	// as out of range.
	errno = 0;
	unsigned long long parsed =
		shaped ? strtoull(token.c_str() + first, nullptr, hex ? 16 : 10) : 0;
	if (!shaped || errno != 0)
		return Fail("bad number '" + token + "'");
	// The limit itself is allowed: with a max of 0xFF, "255" passes and "256" is refused.
	if (parsed > max)
		return Fail("'" + token + "' is out of range (at most " +
					FormattedText("0x%llX", static_cast<unsigned long long>(max)) + ")");
	*value = parsed;
	return true;
}


bool
SAA713xSimDescriptionParser::Byte(const std::string& token, uint8* value)
{
	uint64 parsed;
	if (!Number(token, 0xFF, &parsed))
		return false;
	*value = static_cast<uint8>(parsed);
	return true;
}


// Four hex digits each side of the colon, as lspci -n shows them.
bool
SAA713xSimDescriptionParser::Id(const std::string& token, uint16* vendor, uint16* device)
{
	const size_t kDigits = 4;
	// With exactly four digits on each side, neither half can exceed 0xFFFF, so the casts below
	// lose nothing. The shape is checked in full first because strtoul() would stop quietly at a
	// wrong character.
	bool shaped = token.size() == 2 * kDigits + 1 && token[kDigits] == ':';
	for (size_t i = 0; shaped && i < token.size(); i++) {
		if (i != kDigits && !isxdigit(static_cast<unsigned char>(token[i])))
			shaped = false;
	}
	if (!shaped)
		return Fail("bad PCI id '" + token +
					"' (four hex digits each side of the colon, "
					"like 1131:7134)");
	*vendor = static_cast<uint16>(strtoul(token.substr(0, kDigits).c_str(), nullptr, 16));
	*device = static_cast<uint16>(strtoul(token.substr(kDigits + 1).c_str(), nullptr, 16));
	return true;
}


// BUS:DEVICE.FUNCTION in hex, as lspci shows it.
bool
SAA713xSimDescriptionParser::Position(const std::string& token, sim_pci_device* device)
{
	// Serves as a pattern: a '0' stands for any hex digit, and the ':' and '.' must stand where
	// they are. "01:05.0" gives bus 1, device 5, function 0.
	const char* const kShape = "00:00.0";
	// PCI gives a device number 5 bits and a function number 3, but the pattern lets through 0xFF
	// and 0xF, so both need a range check. The bus takes all of its two digits and needs none.
	const unsigned long kMaxDevice = 0x1F;
	const unsigned long kMaxFunction = 7;
	bool shaped = token.size() == strlen(kShape);
	for (size_t i = 0; shaped && i < token.size(); i++) {
		unsigned char c = static_cast<unsigned char>(token[i]);
		shaped = kShape[i] == '0' ? isxdigit(c) != 0 : c == kShape[i];
	}
	unsigned long slot = shaped ? strtoul(token.substr(3, 2).c_str(), nullptr, 16) : 0;
	unsigned long function = shaped ? strtoul(token.substr(6).c_str(), nullptr, 16) : 0;
	if (!shaped || slot > kMaxDevice || function > kMaxFunction)
		return Fail("bad PCI position '" + token + "' (BUS:DEVICE.FUNCTION, like 01:05.0)");
	// Set only after all checks have passed, so a bad position leaves the device's record as it
	// was.
	device->has_position = true;
	device->bus = static_cast<uint8>(strtoul(token.substr(0, 2).c_str(), nullptr, 16));
	device->device = static_cast<uint8>(slot);
	device->function = static_cast<uint8>(function);
	return true;
}


bool
SAA713xSimDescriptionParser::Status(const std::string& token, uint8* status)
{
	// Names are tried before numbers, and a name's place in the table is the status value.
	for (int i = 0; i < kSimI2CStatusCount; i++) {
		if (token == sim_i2c_status_names[i]) {
			*status = static_cast<uint8>(i);
			return true;
		}
	}
	// A token that does not start with a digit can only be a misspelt name, so it gets that
	// message. Anything else goes to Number(), which reports a bad or too large number in its own
	// words.
	if (token.empty() || token[0] < '0' || token[0] > '9')
		return Fail("unknown I2C status '" + token + "'");
	uint64 value;
	if (!Number(token, kSimI2CStatusCount - 1, &value))
		return false;
	*status = static_cast<uint8>(value);
	return true;
}


bool
SAA713xSimDescriptionParser::Address(const std::string& token, uint8* address)
{
	if (!Byte(token, address))
		return false;
	// Addresses are given as the byte that starts a write: 0xC2 passes and 0xC3 is refused.
	if ((*address & kReadBit) != 0)
		return Fail("I2C address '" + token + "' has bit 0 set (give the write address)");
	return true;
}


bool
SAA713xSimDescriptionParser::Words(size_t first, std::vector<uint32>* words)
{
	if (fTokens.size() <= first)
		return Fail("'" + fTokens[0] + "' needs at least one WORD");
	for (size_t i = first; i < fTokens.size(); i++) {
		uint64 word;
		if (!Number(fTokens[i], 0xFFFFFFFF, &word))
			return false;
		words->push_back(static_cast<uint32>(word));
	}
	return true;
}


bool
SAA713xSimDescriptionParser::Expect(size_t count)
{
	// fTokens[count] is the first word too many. For "i2c 0x86 device x", Expect(3) finds four
	// words and names "x".
	if (fTokens.size() > count)
		return Fail("unexpected '" + fTokens[count] + "'");
	return true;
}


bool
SAA713xSimDescriptionParser::PCI()
{
	if (fTokens.size() < 2)
		return Fail("'pci' needs VENDOR:DEVICE");
	sim_pci_device device;
	if (!Id(fTokens[1], &device.vendor_id, &device.device_id))
		return false;
	// The loop has no step of its own: PCIOption() moves at past the option and its values, at
	// least two words each time it succeeds.
	for (size_t at = 2; at < fTokens.size();) {
		if (!PCIOption(&at, &device))
			return false;
	}
	std::string error;
	// The device is added only after the whole line has been read, so a bad option adds nothing.
	int index = fCard.AddPCIDevice(device, &error);
	if (index < 0)
		return Fail(error);
	if (SimIsSAA713x(device))
		fChip = index;
	return true;
}


// One option of a pci line and its values, starting at token *at; moves *at past them.
bool
SAA713xSimDescriptionParser::PCIOption(size_t* at, sim_pci_device* device)
{
	const std::string option = fTokens[*at];
	size_t values = PCIOptionValues(option);
	if (values == 0)
		return Fail("unknown pci option '" + option + "'");
	// *at + values is the index of the last value and must lie inside the line. In "pci 1131:7134
	// revision", the option is word 2 and its value would be word 3, but there are only three
	// words.
	if (*at + values >= fTokens.size())
		return Fail("'" + option + "' needs " + (values == 2 ? "ADDRESS SIZE" : "a value"));
	// Taken before *at moves on; the tests below work with value, not with *at.
	const std::string& value = fTokens[*at + 1];
	*at += values + 1;

	if (option == "subsystem")
		return Id(value, &device->subsystem_vendor_id, &device->subsystem_id);
	if (option == "revision")
		return Byte(value, &device->revision);
	if (option == "power")
		return Byte(value, &device->power);
	if (option == "pmdata")
		return Byte(value, &device->pm_data);
	if (option == "bar0-flags")
		return Byte(value, &device->bar0_flags);
	if (option == "at")
		return Position(value, device);

	// The one option left: bar0 ADDRESS SIZE.
	uint64 address, size;
	// *at already points past the option, so *at - 1 is the SIZE word, while value is the ADDRESS.
	// With bar0 at word 2, the address is word 3, *at is 5 and the size is word 4. A size up to
	// and including 16 MiB is accepted, 0 too.
	if (!Number(value, 0xFFFFFFFF, &address) || !Number(fTokens[*at - 1], kMaxBarSize, &size))
		return false;
	device->has_bar0 = true;
	device->bar0 = static_cast<uint32>(address);
	device->bar0_size = static_cast<uint32>(size);
	return true;
}


bool
SAA713xSimDescriptionParser::I2C()
{
	if (fTokens.size() < 3)
		return Fail("'i2c' needs ADDRESS and device, tuner or eeprom");
	uint8 address;
	if (!Address(fTokens[1], &address))
		return false;

	const std::string& kind = fTokens[2];
	bool added = false;
	if (kind == "device") {
		if (!Expect(3))
			return false;
		added = fCard.AddBusDevice(address, fChip);
	} else if (kind == "tuner") {
		uint8 status = kTunerStatus;
		size_t options = 3;
		// The status is optional. The word after "tuner" is taken as the status unless it begins
		// the reception options; without one the tuner gets the default card's status.
		if (fTokens.size() > options && !SimIsReceptionOption(fTokens[options])) {
			if (!Byte(fTokens[options], &status))
				return false;
			options++;
		}
		std::vector<int32> stations;
		bigtime_t settle;
		// The reception parser is handed fError to write its message into, so a failure here
		// returns false without Fail().
		if (!SimParseReception(fTokens, options, &stations, &settle, &fError))
			return false;
		added = fCard.AddTuner(address, status, fChip);
		// Reception is set only for a tuner that did get onto the bus, and only when the line
		// lists stations.
		if (added && !stations.empty())
			fCard.SetTunerReception(address, stations, settle, fChip);
	} else if (kind == "eeprom") {
		std::vector<uint8> bytes;
		// There are at least three words by the check at the top, so the subtraction cannot wrap
		// below zero. A line without bytes is accepted and passes on an empty list.
		if (fTokens.size() - 3 > kEEPROMSize)
			return Fail("an EEPROM holds at most 256 bytes");
		for (size_t i = 3; i < fTokens.size(); i++) {
			uint8 byte;
			if (!Byte(fTokens[i], &byte))
				return false;
			bytes.push_back(byte);
		}
		added = fCard.AddEEPROM(address, bytes, fChip);
	} else {
		return Fail("unknown I2C device '" + kind + "' (device, tuner or eeprom)");
	}
	// Address() has already refused odd addresses, so a false from the card is reported as a taken
	// one.
	if (!added)
		return Fail("I2C address " + fTokens[1] + " is taken");
	return true;
}


bool
SAA713xSimDescriptionParser::GPIO(bool loop)
{
	std::vector<uint32> words;
	if (!Words(1, &words))
		return false;
	fCard.SetGPIOScript(words, loop, fChip);
	return true;
}


bool
SAA713xSimDescriptionParser::BusyReads()
{
	if (fTokens.size() != 2)
		return Fail("'i2c-busy-reads' needs N or stuck");
	// The word "stuck" passes a special value in place of a count; any other word must be a number
	// from 0 to kMaxBusyReads.
	if (fTokens[1] == "stuck") {
		fCard.SetBusyReads(kSimBusStuck, fChip);
		return true;
	}
	uint64 reads;
	if (!Number(fTokens[1], kMaxBusyReads, &reads))
		return false;
	fCard.SetBusyReads(static_cast<int>(reads), fChip);
	return true;
}


bool
SAA713xSimDescriptionParser::I2CClock()
{
	if (fTokens.size() != 2)
		return Fail("'i2c-clock' needs KHZ");
	uint64 kHz;
	if (!Number(fTokens[1], kSimMaxI2CClock, &kHz))
		return false;
	// Number() checks only the upper limit, so zero has to be refused here.
	if (kHz == 0)
		return Fail("an I2C clock of 0 kHz never ends a step");
	fCard.SetI2CClock(static_cast<uint32>(kHz), fChip);
	return true;
}


bool
SAA713xSimDescriptionParser::Outcomes()
{
	if (fTokens.size() < 2)
		return Fail("'i2c-outcomes' needs at least one STATUS");
	std::vector<uint8> statuses;
	// All statuses are read before any is queued, so a bad word queues nothing from its line.
	for (size_t i = 1; i < fTokens.size(); i++) {
		uint8 status;
		if (!Status(fTokens[i], &status))
			return false;
		statuses.push_back(status);
	}
	fCard.QueueI2COutcomes(statuses, fChip);
	return true;
}


bool
SAA713xSimDescriptionParser::ErrorClear()
{
	if (fTokens.size() != 2)
		return Fail("'i2c-error-clear' needs idle, never or a STATUS");
	// "idle" and "never" are tested before Status(), so they win over a status name spelled the
	// same way.
	if (fTokens[1] == "idle") {
		fCard.SetErrorClear(SIM_CLEAR_TO_IDLE, 0, fChip);
		return true;
	}
	if (fTokens[1] == "never") {
		fCard.SetErrorClear(SIM_CLEAR_NEVER, 0, fChip);
		return true;
	}
	uint8 status;
	if (!Status(fTokens[1], &status))
		return false;
	fCard.SetErrorClear(SIM_CLEAR_TO_STATUS, status, fChip);
	return true;
}


bool
SAA713xSimDescriptionParser::Fault()
{
	if (fTokens.size() < 2)
		return Fail("'fault' needs what fails");
	const std::string& what = fTokens[1];
	if (what == "open") {
		// The word count is tested before word 2 is read. A wrong count and a name that gives 0
		// end in the same message.
		int error = fTokens.size() == 3 ? SimErrnoValue(fTokens[2]) : 0;
		if (fTokens.size() != 3 || error == 0)
			return Fail("'fault open' needs an errno name, like EACCES");
		// This fault and those of the table are set on the card as a whole; only the i2c fault
		// goes to the current chip.
		fCard.SetOpenFault(error);
		return true;
	}
	if (what == "i2c") {
		uint8 address, status;
		if (fTokens.size() != 4)
			return Fail("'fault i2c' needs ADDRESS and STATUS");
		// Byte() is used here, not Address(), so a fault can also be given for an address with bit
		// 0 set, such as 0xC3.
		if (!Byte(fTokens[2], &address) || !Status(fTokens[3], &status))
			return false;
		fCard.SetI2CFault(address, status, fChip);
		return true;
	}
	for (const fault_name& entry : sim_fault_names) {
		if (what == entry.name) {
			if (!Expect(2))
				return false;
			fCard.SetFault(entry.fault);
			return true;
		}
	}
	return Fail("unknown fault '" + what + "'");
}

} // namespace


std::unique_ptr<SAA713xSimCard>
SAA713xSimCard::CreateDefault()
{
	std::unique_ptr<SAA713xSimCard> card(new SAA713xSimCard);
	AddDefaultCard(*card);
	return card;
}


std::unique_ptr<SAA713xSimCard>
SAA713xSimCard::Parse(const std::string& text, const std::string& fileName, std::string* error)
{
	// The card belongs to this function until it returns. On a bad line it is destroyed with its
	// half-applied settings, and the caller gets null.
	std::unique_ptr<SAA713xSimCard> card(new SAA713xSimCard);
	SAA713xSimDescriptionParser parser(*card);
	std::istringstream lines(text);
	int number = 0;
	for (std::string line; std::getline(lines, line);) {
		// Counted before parsing and for blank lines too, so the number in a message is the file's
		// own line number, starting at 1.
		number++;
		if (!parser.ParseLine(line)) {
			if (error != nullptr)
				*error = FormattedText("%s:%d: ", fileName.c_str(), number) + parser.Error();
			return nullptr;
		}
	}
	return card;
}


// The file is checked before it is opened, so that a device or a FIFO is never opened (which
// could wait, or have an effect), and again on the descriptor; the read stops one byte past
// the limit, so a file that grows in between is refused as well.
bool
SimReadDescription(const std::string& fileName, std::string* text, struct stat* info,
				   std::string* error)
{
	const char* const kNotRegular = "not a regular file";
	const std::string kTooLarge =
		FormattedText("larger than %lu bytes", static_cast<unsigned long>(kSimMaxDescriptionSize));
	// Empty means that all is well so far: the first check that fails fills it, which skips the
	// checks after it and the read loop.
	std::string why;
	int fd = -1;
	if (stat(fileName.c_str(), info) != 0)
		why = strerror(errno);
	else if (!S_ISREG(info->st_mode))
		why = kNotRegular;
	else if ((fd = open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) < 0 ||
			 fstat(fd, info) != 0)
		why = strerror(errno);
	else if (!S_ISREG(info->st_mode))
		why = kNotRegular;
	else if (static_cast<uint64>(info->st_size) > kSimMaxDescriptionSize)
		why = kTooLarge;

	// Cleared even when a check has failed. After a failed read it may hold part of the file, so
	// it counts only when the result is true.
	text->clear();
	char buffer[4096];
	// Entered only with an open descriptor, since each way to have none has filled why.
	while (why.empty()) {
		ssize_t got = read(fd, buffer, sizeof(buffer));
		// A signal interrupted the read before any data came, so it is simply tried again.
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0)
			why = strerror(errno);
		// Zero is the end of the file; a negative count has just set why. Both leave the loop.
		if (got <= 0)
			break;
		text->append(buffer, static_cast<size_t>(got));
		if (text->size() > kSimMaxDescriptionSize)
			why = kTooLarge;
	}
	// Reached on success and on failure, so a file that was opened but then refused is closed as
	// well.
	if (fd >= 0)
		close(fd);
	if (!why.empty()) {
		*error = fileName + ": " + why;
		return false;
	}
	return true;
}


std::unique_ptr<SAA713xSimCard>
SAA713xSimCard::Load(const std::string& fileName, std::string* error)
{
	// SimReadDescription() writes its message without testing the pointer, while error may be null
	// here, so the message goes through a local string.
	std::string text, why;
	struct stat info;
	if (!SimReadDescription(fileName, &text, &info, &why)) {
		if (error != nullptr)
			*error = why;
		return nullptr;
	}
	return Parse(text, fileName, error);
}
