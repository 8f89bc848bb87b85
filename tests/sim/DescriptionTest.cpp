// Card description files: errors with their line numbers, settings as the driver then
// answers them, and loading the card from the environment at each open.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "chip/SimCard.h"
#include "tests/shared_helpers/CapturedOutput.h"
#include "tests/shared_helpers/SimCardFixture.h"
#include "tests/shared_helpers/TableRow.h"
#include "tests/sim/SimTestSupport.h"

namespace {

// The text is parsed under the file name "card", so each expected error begins with "card:" and
// the number of the line at fault, counted from 1.
struct parse_error_case : table_row {
	const char* text;
	const char* error;
};

// BAR conflicts are judged by 4 KiB page, not by byte range: 0xF7001C00 with size 0x400 fills only
// the last quarter of page 0xF7001000, yet device 1, whose default BAR starts that page, is
// refused. The size counts too: 0xF6FFF000 plus 0x1400 ends at 0xF7000400, inside device 0's
// default page at 0xF7000000. Several rows rest on such defaults, as on 01:06.0 for the second
// device, and must follow if those change. A conflict between two devices is reported at the later
// line.
const parse_error_case kParseErrors[] = {
	{"UnknownSetting", "pcie 1131:7134\n", "card:1: unknown setting 'pcie'"},
	{"LineNumberCountsCommentsAndBlanks", "# a card\n\npci 1131:7134\nbogus\n",
	 "card:4: unknown setting 'bogus'"},
	{"ShortPCIId", "pci 1131:734\n",
	 "card:1: bad PCI id '1131:734' (four hex digits each side of the colon, like 1131:7134)"},
	{"PCIIdWithoutColon", "pci 11317134\n",
	 "card:1: bad PCI id '11317134' (four hex digits each side of the colon, like 1131:7134)"},
	{"MissingPCIId", "pci\n", "card:1: 'pci' needs VENDOR:DEVICE"},
	{"UnknownPCIOption", "pci 1131:7134 colour red\n", "card:1: unknown pci option 'colour'"},
	{"UnknownPCIOptionLast", "pci 1131:7134 colour\n", "card:1: unknown pci option 'colour'"},
	{"OptionWithoutValue", "pci 1131:7134 revision\n", "card:1: 'revision' needs a value"},
	{"Bar0WithoutSize", "pci 1131:7134 bar0 0xF0000000\n", "card:1: 'bar0' needs ADDRESS SIZE"},
	{"BadNumber", "pci 1131:7134 revision 0xZZ\n", "card:1: bad number '0xZZ'"},
	{"NegativeNumber", "pci 1131:7134 revision -1\n", "card:1: bad number '-1'"},
	{"ByteOutOfRange", "pci 1131:7134 power 256\n", "card:1: '256' is out of range (at most 0xFF)"},
	{"EmptyBar", "pci 1131:7134 bar0 0xF0000000 0\n",
	 "card:1: BAR size 0x0 is not between 1 and 0x1000000"},
	{"BarBeyond4GiB", "pci 1131:7134 bar0 0xFFFFF000 0x2000\n",
	 "card:1: the BAR ends beyond 4 GiB"},
	{"BarInAnotherDevicesPage", "pci 1131:7134 bar0 0xF7001C00 0x400\npci 1131:7130\n",
	 "card:2: the BAR of device 1 shares a page with device 0's"},
	{"BarAcrossAnotherDevicesPage", "pci 1131:7134\npci 1131:7130 bar0 0xF6FFF000 0x1400\n",
	 "card:2: the BAR of device 1 shares a page with device 0's"},
	{"BadPosition", "pci 1131:7134 at 1:5.0\n",
	 "card:1: bad PCI position '1:5.0' (BUS:DEVICE.FUNCTION, like 01:05.0)"},
	{"OddI2CAddress", "i2c 0xC3 tuner\n",
	 "card:1: I2C address '0xC3' has bit 0 set (give the write address)"},
	{"TakenI2CAddress", "i2c 0xC2 tuner\ni2c 0xC2 device\n", "card:2: I2C address 0xC2 is taken"},
	{"UnknownI2CDevice", "i2c 0x20 encoder\n",
	 "card:1: unknown I2C device 'encoder' (device, tuner or eeprom)"},
	{"DeviceWithExtraWord", "i2c 0x86 device 1\n", "card:1: unexpected '1'"},
	{"GPIOWithoutWords", "gpio\n", "card:1: 'gpio' needs at least one WORD"},
	{"GPIOWordTooWide", "gpio-loop 0x100000000\n",
	 "card:1: '0x100000000' is out of range (at most 0xFFFFFFFF)"},
	{"BusyReadsWord", "i2c-busy-reads forever\n", "card:1: bad number 'forever'"},
	{"UnknownErrno", "fault open EWHATEVER\n",
	 "card:1: 'fault open' needs an errno name, like EACCES"},
	{"UnknownStatus", "fault i2c 0xC2 BROKEN\n", "card:1: unknown I2C status 'BROKEN'"},
	{"StatusNumberTooLarge", "i2c-outcomes 16\n", "card:1: '16' is out of range (at most 0xF)"},
	{"UnknownFault", "fault power\n", "card:1: unknown fault 'power'"},
	{"FaultWithExtraWord", "fault map now\n", "card:1: unexpected 'now'"},
	{"TwoDevicesAtOnePosition", "pci 1131:7134 at 01:05.0\npci 10de:0001 at 01:05.0\n",
	 "card:2: PCI position 01:05.0 is taken by device 0"},
	{"DefaultPositionOfAnEarlierDevice", "pci 10de:0001 at 01:06.0\npci 1131:7134\n",
	 "card:2: PCI position 01:06.0 is taken by device 0"},
	{"DefaultBarAfterAnExplicitOne", "pci 10de:0001 bar0 0xF7001000 0x400\npci 1131:7134\n",
	 "card:2: the BAR of device 1 shares a page with device 0's"},
	{"DevicesOutOfBusOrder", "pci 1131:7134 at 02:00.0\npci 1131:7133 at 01:07.0\n",
	 "card:2: PCI position 01:07.0 comes before device 0's 02:00.0 (list the devices in bus "
	 "order)"},
	{"DefaultPositionBeforeAnExplicitOne", "pci 10de:0001 at 03:00.0\npci 1131:7134\n",
	 "card:2: PCI position 01:06.0 comes before device 0's 03:00.0 (list the devices in bus "
	 "order)"},
	{"UnassignedBar", "pci 1131:7134 bar0 0 0x400\n", "card:1: a BAR at address 0 is not assigned"},
};

class ParseErrorTest : public testing::TestWithParam<parse_error_case> {};

} // namespace


TEST_P(ParseErrorTest, NamesFileLineAndWhatIsWrong)
{
	std::string error;
	EXPECT_EQ(SAA713xSimCard::Parse(GetParam().text, "card", &error), nullptr);
	EXPECT_EQ(error, GetParam().error);
}


INSTANTIATE_TEST_SUITE_P(Description, ParseErrorTest, testing::ValuesIn(kParseErrors), RowName());


TEST(Description, EEPROMHoldsAtMost256Bytes)
{
	// One byte over the limit of 256. The line has no line end, so this also needs a last line
	// without one to be parsed.
	std::string text = "i2c 0xA0 eeprom";
	for (int i = 0; i < 257; i++)
		text += " 0";
	std::string error;
	EXPECT_EQ(SAA713xSimCard::Parse(text, "card", &error), nullptr);
	EXPECT_EQ(error, "card:1: an EEPROM holds at most 256 bytes");
}


TEST(Description, PCILineSetsWhatTheDriverAnswers)
{
	SimCardSession session;
	// The described chip is the second device, so its index is 1 and a driver that answered for
	// the first device whatever the index would fail. The description is replaced before RawDriver
	// opens the device, as SimCardSession requires.
	session.UseDescription(
		"pci 104c:8019                         # another vendor's device comes first\n"
		"pci 1131:7133 subsystem 1461:F31D revision 0x10 bar0 0xE1000800 0x400 "
		"bar0-flags 0x08 at 02:0A.1 power 0x0B pmdata 0x41   # trailing comment\n");
	RawDriver driver;

	pci_info info;
	ASSERT_EQ(driver.Info(1, &info), 0);
	EXPECT_EQ(info.vendor_id, 0x1131);
	EXPECT_EQ(info.device_id, 0x7133);
	EXPECT_EQ(info.u.h0.subsystem_vendor_id, 0x1461);
	EXPECT_EQ(info.u.h0.subsystem_id, 0xF31D);
	EXPECT_EQ(info.revision, 0x10);
	EXPECT_EQ(info.u.h0.base_registers[0], 0xE1000800u);
	EXPECT_EQ(info.u.h0.base_register_sizes[0], 0x400u);
	EXPECT_EQ(info.u.h0.base_register_flags[0], 0x08);
	// Positions are written in hexadecimal: 02:0A.1 is bus 2, device 10, function 1.
	EXPECT_EQ(info.bus, 2);
	EXPECT_EQ(info.device, 10);
	EXPECT_EQ(info.function, 1);
	// The power and pmdata values are read back from the card's configuration space, as no field
	// of pci_info checked here carries them.
	EXPECT_EQ(session.Card().ConfigByte(1, 0x44), 0x0B);
	EXPECT_EQ(session.Card().ConfigByte(1, 0x47), 0x41);
	// The description has two devices, so index 2 is the first one past the end.
	EXPECT_EQ(driver.Info(2, &info), -1);
}


TEST(Description, DevicesWithoutPositionOrBarGetTheirOwn)
{
	SimCardSession session;
	session.UseDescription("pci 1131:7130\npci 1131:7134\n");
	RawDriver driver;

	pci_info first, second;
	ASSERT_EQ(driver.Info(0, &first), 0);
	ASSERT_EQ(driver.Info(1, &second), 0);
	EXPECT_NE(first.device, second.device);
	EXPECT_NE(first.u.h0.base_registers[0], second.u.h0.base_registers[0]);
	// Each default BAR begins a page, although it is only 0x400 bytes long; two devices in one
	// page would be refused by the parser.
	EXPECT_EQ(first.u.h0.base_registers[0] % 4096, 0u);
	EXPECT_EQ(second.u.h0.base_registers[0] % 4096, 0u);
	EXPECT_EQ(first.u.h0.base_register_sizes[0], 0x400u);
}


TEST(Description, DefaultLineStartsFromTheBuiltInCard)
{
	std::string error;
	// The fault line adds to the default card instead of replacing it: the device is still listed
	// with its usual id, and only the mapping of its window fails.
	std::unique_ptr<SAA713xSimCard> card =
		SAA713xSimCard::Parse("default\nfault map\n", "card", &error);
	ASSERT_NE(card, nullptr) << error;
	SimCardSession session(std::move(card));
	RawDriver driver;

	pci_info info;
	ASSERT_EQ(driver.Info(0, &info), 0);
	EXPECT_EQ(info.device_id, 0x7134);
	EXPECT_EQ(driver.MapWindow(), nullptr);
}


// Devices of another vendor at the PCI positions from to to - 1, in bus order; with their own
// page each when paged.
std::string
PCILines(int from, int to, bool paged)
{
	const uint32 kFirstPage = 0x10000000;
	std::string text;
	char line[64];
	for (int i = from; i < to; i++) {
		// The number is a bus, device and function packed as 8, 5 and 3 bits. For 300 (0x12C) the
		// bus is 1, the device 37 & 0x1F = 5 and the function 4, which gives 01:05.4; 65535 gives
		// the last position, FF:1F.7.
		snprintf(line, sizeof(line), "pci 10de:0001 at %02X:%02X.%X", (i >> 8) & 0xFF,
				 (i >> 3) & 0x1F, i & 7);
		text += line;
		if (paged) {
			// The page follows from the number alone, so equal numbers give equal pages in
			// separate calls. The highest, for 65535, is 0x1FFFF000, far below the 4 GiB limit.
			snprintf(line, sizeof(line), " bar0 0x%X 0x400", kFirstPage + i * 4096u);
			text += line;
		}
		text += "\n";
	}
	return text;
}


TEST(Description, DefaultPositionsEndAtTheLastBusInsteadOfWrapping)
{
	// Device 8154 takes the last slot, FF:1F.0; the device after it has none left.
	std::string text;
	// Default positions count up from 01:05.0 by one device number each, 32 to a bus, with
	// function 0. Device i therefore has slot 37 + i: device 300 has slot 337 = 10 * 32 + 17, so
	// bus 10, device 17, and device 8154 has slot 8191 = 255 * 32 + 31.
	for (int i = 0; i <= 8154; i++)
		text += "pci 10de:0001\n";
	std::string error;
	std::unique_ptr<SAA713xSimCard> card = SAA713xSimCard::Parse(text, "card", &error);
	ASSERT_NE(card, nullptr) << error;
	EXPECT_EQ(card->PCIDevice(300).bus, 10);
	EXPECT_EQ(card->PCIDevice(300).device, 17);
	EXPECT_EQ(card->PCIDevice(8154).bus, 0xFF);
	EXPECT_EQ(card->PCIDevice(8154).device, 0x1F);

	EXPECT_EQ(SAA713xSimCard::Parse(text + "pci 1131:7134\n", "card", &error), nullptr);
	EXPECT_EQ(error,
			  "card:8156: no default PCI position is left for device 8155 (give one with 'at')");
}


TEST(Description, DefaultBarEndsBelow4GiBInsteadOfWrapping)
{
	// Device 36863 takes the last page below 4 GiB.
	std::string text = PCILines(0, 36864, false);
	std::string error;
	std::unique_ptr<SAA713xSimCard> card = SAA713xSimCard::Parse(text, "card", &error);
	ASSERT_NE(card, nullptr) << error;
	EXPECT_EQ(card->PCIDevice(36863).bar0, 0xFFFFF000u);

	EXPECT_EQ(SAA713xSimCard::Parse(text + PCILines(36864, 36865, false), "card", &error), nullptr);
	EXPECT_EQ(error, "card:36865: the BAR ends beyond 4 GiB");
}


TEST(Description, HundredThousandPCILinesAreCheckedWithoutComparingEveryPair)
{
	// Every position of the PCI bus, each device with a page of its own, then more devices.
	std::string text = PCILines(0, 65536, true);
	std::string error;
	std::unique_ptr<SAA713xSimCard> card = SAA713xSimCard::Parse(text, "card", &error);
	ASSERT_NE(card, nullptr) << error;
	EXPECT_EQ(card->PCIDeviceCount(), 65536);

	// The numbers start again at 0, so the first added line, 65537, repeats both the position and
	// the page of device 0. The position is the conflict that is reported.
	EXPECT_EQ(SAA713xSimCard::Parse(text + PCILines(0, 100000 - 65536, true), "card", &error),
			  nullptr);
	EXPECT_EQ(error, "card:65537: PCI position 00:00.0 is taken by device 0");
}


// #pragma mark - Loading from the environment

namespace {

// The limit as the loader applies it; the reason in kUnusableDescriptions spells out the same
// number, 1048576, and has to change with it.
const size_t kMaxDescription = 1024 * 1024;

enum file_kind {
	FILE_MISSING,
	FILE_DIRECTORY,
	FILE_FIFO,
	FILE_ENDLESS_DEVICE,
	FILE_FULL_DEVICE,
	FILE_TOO_LARGE,
};

// Tests here use no SimCardSession: the card comes from the environment variables when the device
// is opened. Each test sets them itself, with files in a temporary folder of its own.
class EnvironmentTest : public testing::Test {
protected:
	void
	SetUp() override
	{
		// An array and not a pointer to a literal, because mkdtemp writes the final name over the
		// X characters.
		char directory[] = "/tmp/sim-env-XXXXXX";
		ASSERT_NE(mkdtemp(directory), nullptr);
		fDirectory = directory;
	}

	void
	TearDown() override
	{
		// The environment belongs to the whole process, so a variable left set would reach the
		// tests that run after this one.
		unsetenv("SAA713X_SIM_CARD");
		unsetenv("SAA713X_SIM_TRACE");
		for (const std::string& file : fFiles)
			unlink(file.c_str());
		// rmdir removes only an empty folder, so whatever a test creates in it must be listed in
		// fFiles.
		rmdir(fDirectory.c_str());
	}

	std::string
	File(const std::string& name, const std::string& text)
	{
		std::string path = fDirectory + "/" + name;
		// The temporary stream is closed at the end of this statement, so the text is in the file
		// before the path is returned. An existing file of that name is emptied first, which lets
		// a test replace a description under the same path.
		std::ofstream(path) << text;
		fFiles.push_back(path);
		return path;
	}

	// A path of each kind that is no regular file, or a file one byte over the size limit.
	std::string
	Unusable(file_kind kind)
	{
		switch (kind) {
		case FILE_MISSING:
			return fDirectory + "/missing";
		case FILE_DIRECTORY:
			return fDirectory;
		// Nothing ever opens the writing end, so a loader that simply opened this path for reading
		// would block instead of reporting it.
		case FILE_FIFO: {
			std::string path = fDirectory + "/fifo";
			EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
			fFiles.push_back(path);
			return path;
		}
		// Reading it never reaches an end, so a loader has to refuse it by its kind or stop at a
		// limit.
		case FILE_ENDLESS_DEVICE:
			return "/dev/zero";
		case FILE_FULL_DEVICE:
			return "/dev/full";
		case FILE_TOO_LARGE:
			// The file is a single comment line of 1048577 bytes, so its size is the only thing
			// that can be wrong with it.
			return File("large", std::string(kMaxDescription, '#') + "\n");
		}
		return std::string();
	}

	static std::string
	Read(const std::string& path)
	{
		std::ostringstream text;
		// A file that is missing or empty gives an empty string; neither is reported here.
		text << std::ifstream(path).rdbuf();
		return text.str();
	}

	std::string fDirectory;
	std::vector<std::string> fFiles;
};

} // namespace


TEST_F(EnvironmentTest, BadFileIsReportedOnceAndPublishesNoDevice)
{
	std::string card = File("card", "pci 1131:7134\ni2c 0xC2 radio\n");
	setenv("SAA713X_SIM_CARD", card.c_str(), 1);

	CapturedStream errors(STDERR_FILENO);
	for (int open = 0; open < 2; open++) {
		// Cleared before each open, so that ENOENT can only come from that open and not from the
		// one before.
		errno = 0;
		EXPECT_EQ(device_open(SAA713X_DEVICE_PATH, 2), -1);
		EXPECT_EQ(errno, ENOENT);
	}
	// The whole captured text is compared, so a second report from the second open would fail the
	// test.
	EXPECT_EQ(errors.Finish(), "SAA713X_SIM_CARD: " + card +
								   ":2: unknown I2C device 'radio' (device, tuner or eeprom)\n");
}


// The variables' paths and the file's text are shown with their control characters escaped,
// so that neither can split a line or reach a terminal as a sequence.
TEST_F(EnvironmentTest, ReportsEscapeControlCharacters)
{
	// The line break is in the file's name and the escape character in its text, so both sources
	// of the message are covered. The expected text has them as visible characters, a backslash
	// followed by n or by x1B.
	std::string card = File("c\nard", "pci 1131:7134\ni2c 0xC2 ra\x1B[2Jdio\n");
	setenv("SAA713X_SIM_CARD", card.c_str(), 1);
	CapturedStream cardErrors(STDERR_FILENO);
	EXPECT_EQ(device_open(SAA713X_DEVICE_PATH, 2), -1);
	EXPECT_EQ(cardErrors.Finish(),
			  "SAA713X_SIM_CARD: " + fDirectory +
				  "/c\\nard:2: unknown I2C device 'ra\\x1B[2Jdio' (device, tuner or eeprom)\n");

	// The folder does not exist, so opening the trace fails; the device must open all the same.
	std::string trace = fDirectory + "/no\x1B[2J\nfolder/trace";
	setenv("SAA713X_SIM_CARD", File("card", "pci 1131:7134\n").c_str(), 1);
	setenv("SAA713X_SIM_TRACE", trace.c_str(), 1);
	CapturedStream traceErrors(STDERR_FILENO);
	RawDriver driver;
	EXPECT_GE(driver.FD(), 0);
	EXPECT_EQ(traceErrors.Finish(), "SAA713X_SIM_TRACE: cannot open " + fDirectory +
										"/no\\x1B[2J\\nfolder/trace (No such file or directory)\n");
}


TEST_F(EnvironmentTest, FileIsReadOncePerProcess)
{
	std::string card = File("card", "pci 1131:7130\n");
	setenv("SAA713X_SIM_CARD", card.c_str(), 1);
	pci_info info;
	{
		// The inner block closes this driver before the file is rewritten, so the second one below
		// really opens the device again.
		RawDriver driver;
		ASSERT_EQ(driver.Info(0, &info), 0);
		EXPECT_EQ(info.device_id, 0x7130);
	}
	// The path and the variable stay the same and only the contents change. The second open still
	// answers 7130, so the variable's value, not the file's contents, decides whether a card is
	// loaded anew.
	File("card", "pci 1131:7134\n");
	RawDriver driver;
	ASSERT_EQ(driver.Info(0, &info), 0);
	EXPECT_EQ(info.device_id, 0x7130);
}


TEST_F(EnvironmentTest, FileOfTheLargestSizeIsReadWhole)
{
	std::string line = "pci 1131:7133\n";
	// The comment has 1048576 - 14 - 1 characters, then come its line end and the 14 bytes of the
	// pci line: exactly the limit. With the device in the last bytes, a read that stopped short
	// would lose it, and 7133 cannot be mistaken for the default card's 7134.
	std::string card =
		File("card", std::string(kMaxDescription - line.size() - 1, '#') + "\n" + line);
	setenv("SAA713X_SIM_CARD", card.c_str(), 1);
	RawDriver driver;
	pci_info info;
	ASSERT_EQ(driver.Info(0, &info), 0);
	EXPECT_EQ(info.device_id, 0x7133);
}


namespace {

// Used for descriptions and traces alike: the reason follows a colon in a description's report and
// stands in parentheses in a trace's.
struct unusable_case : table_row {
	file_kind kind;
	const char* reason;
};

const unusable_case kUnusableDescriptions[] = {
	{"Missing", FILE_MISSING, "No such file or directory"},
	{"Directory", FILE_DIRECTORY, "not a regular file"},
	{"FIFO", FILE_FIFO, "not a regular file"},
	{"EndlessDevice", FILE_ENDLESS_DEVICE, "not a regular file"},
	{"OverOneMiB", FILE_TOO_LARGE, "larger than 1048576 bytes"},
};

// WithParamInterface adds the parameter to the existing fixture; TestWithParam would bring in a
// second testing::Test base beside the one from EnvironmentTest.
class UnusableDescriptionTest : public EnvironmentTest,
								public testing::WithParamInterface<unusable_case> {};

} // namespace


TEST_P(UnusableDescriptionTest, IsReportedWithItsReasonAndPublishesNoDevice)
{
	std::string card = Unusable(GetParam().kind);
	setenv("SAA713X_SIM_CARD", card.c_str(), 1);

	CapturedStream errors(STDERR_FILENO);
	errno = 0;
	EXPECT_EQ(device_open(SAA713X_DEVICE_PATH, 2), -1);
	EXPECT_EQ(errno, ENOENT);
	EXPECT_EQ(errors.Finish(), "SAA713X_SIM_CARD: " + card + ": " + GetParam().reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(Environment, UnusableDescriptionTest,
						 testing::ValuesIn(kUnusableDescriptions), RowName());


TEST_F(EnvironmentTest, OpenAfterTheVariableChangedLoadsTheNewFileAndTracesIt)
{
	std::string trace = File("trace", "");
	// The trace variable keeps its value through both loads, so the lines of the second card must
	// follow those of the first in one file.
	setenv("SAA713X_SIM_TRACE", trace.c_str(), 1);
	setenv("SAA713X_SIM_CARD", File("first", "pci 1131:7130 at 03:00.0\n").c_str(), 1);
	{
		RawDriver driver;
		pci_info info;
		ASSERT_EQ(driver.Info(0, &info), 0);
		EXPECT_EQ(info.device_id, 0x7130);
	}
	// The new file has a different path, which is what makes the next open load it. Its only line
	// makes that open fail with EACCES, an error the first card would not give.
	setenv("SAA713X_SIM_CARD", File("second", "fault open EACCES\n").c_str(), 1);
	errno = 0;
	EXPECT_EQ(device_open(SAA713X_DEVICE_PATH, 2), -1);
	EXPECT_EQ(errno, EACCES);

	// The refused open is traced too, and has no close line because no descriptor was handed out.
	EXPECT_EQ(Read(trace), "driver open 2 -> 0\n"
						   "driver GET_PCI_INFO 0 -> 1131:7130 at 03:00.0\n"
						   "driver close\n"
						   "driver open 2 -> EACCES\n");
}


TEST_F(EnvironmentTest, EmptyVariableMeansTheDefaultCard)
{
	setenv("SAA713X_SIM_CARD", "", 1);
	RawDriver driver;
	pci_info info;
	ASSERT_EQ(driver.Info(0, &info), 0);
	EXPECT_EQ(info.vendor_id, 0x1131);
	EXPECT_EQ(info.device_id, 0x7134);
}


// #pragma mark - The trace file

namespace {

// There is no row for a missing file, because a trace file that does not exist yet is created, as
// TraceLeavesAClosedStandardStreamFree relies on.
const unusable_case kUnusableTraces[] = {
	{"FullDevice", FILE_FULL_DEVICE, "not a regular file"},
	{"FIFO", FILE_FIFO, "not a regular file"},
	{"Directory", FILE_DIRECTORY, "not a regular file"},
};

class UnusableTraceTest : public EnvironmentTest,
						  public testing::WithParamInterface<unusable_case> {};

} // namespace


TEST_P(UnusableTraceTest, IsReportedAndTheCardStillOpens)
{
	std::string trace = Unusable(GetParam().kind);
	setenv("SAA713X_SIM_TRACE", trace.c_str(), 1);

	CapturedStream errors(STDERR_FILENO);
	// A description that cannot be used leaves no device to open; a trace that cannot be used
	// costs only the trace.
	RawDriver driver;
	EXPECT_GE(driver.FD(), 0);
	EXPECT_EQ(errors.Finish(),
			  "SAA713X_SIM_TRACE: cannot open " + trace + " (" + GetParam().reason + ")\n");
}

INSTANTIATE_TEST_SUITE_P(Environment, UnusableTraceTest, testing::ValuesIn(kUnusableTraces),
						 RowName());


TEST_F(EnvironmentTest, TraceIsNeverTheCardDescriptionEvenByAnotherName)
{
	const std::string kText = "pci 1131:7134\n";
	std::string card = File("card", kText);
	// The two variables hold different paths that lead to one file, so comparing the paths as text
	// would not notice it.
	std::string alias = fDirectory + "/alias";
	ASSERT_EQ(symlink(card.c_str(), alias.c_str()), 0);
	// Unlinking the alias in TearDown removes the link itself, not the file it points to.
	fFiles.push_back(alias);
	setenv("SAA713X_SIM_CARD", card.c_str(), 1);
	setenv("SAA713X_SIM_TRACE", alias.c_str(), 1);

	// The driver is closed before the checks, so that anything traced at the close would already
	// show in the description file. Its text must be unchanged, neither emptied nor added to.
	CapturedStream errors(STDERR_FILENO);
	{
		RawDriver driver;
		EXPECT_GE(driver.FD(), 0);
	}
	EXPECT_EQ(errors.Finish(),
			  "SAA713X_SIM_TRACE: cannot open " + alias + " (it is the card description)\n");
	EXPECT_EQ(Read(card), kText);
}


// With the standard error stream closed, the trace must not take its descriptor: what the
// program writes there would land in the trace.
TEST_F(EnvironmentTest, TraceLeavesAClosedStandardStreamFree)
{
	std::string trace = fDirectory + "/new-trace";
	fFiles.push_back(trace);
	setenv("SAA713X_SIM_TRACE", trace.c_str(), 1);
	// A copy keeps the real stream reachable while descriptor 2 is closed. It is checked before
	// the close, since without it the stream could not be restored.
	int standardError = dup(STDERR_FILENO);
	ASSERT_GE(standardError, 0);
	close(STDERR_FILENO);
	int probe = -1;
	{
		RawDriver driver;
		// open returns the lowest free descriptor. With 0 and 1 in use, the probe gets 2 only if
		// neither the trace nor the driver took it.
		probe = open("/dev/null", O_WRONLY);
		// Puts the real stream back on descriptor 2, which also closes the probe's /dev/null
		// there. The driver goes on being used afterwards, so its trace has to survive this.
		dup2(standardError, STDERR_FILENO);
		close(standardError);
		pci_info info;
		EXPECT_EQ(driver.Info(0, &info), 0);
	}
	EXPECT_EQ(probe, STDERR_FILENO);
	// Read after the driver is gone, so that its close line is in the file. The full comparison
	// also shows that lines from before and after the stream was restored went to the trace.
	EXPECT_EQ(Read(trace), "driver open 2 -> 0\n"
						   "driver GET_PCI_INFO 0 -> 1131:7134 at 01:05.0\n"
						   "driver close\n");
}
