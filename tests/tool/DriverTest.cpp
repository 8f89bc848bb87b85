// The tool build's driver client: the shared request tests, and its messages by verbosity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "driver/PCIDriver.h"
#include "registers/SAA713x_Registers.h"
#include "tests/shared_helpers/CapturedOutput.h"
#include "tests/shared_helpers/SimCardFixture.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

const char* const kAreaName = "SAA713x_Registers";

const char* const kSessionNotes = ">>> PCIDriver Opened.\n"
								  ">>> PCIDriver Mapped Memory: SAA713x_Registers.\n"
								  "<<< PCIDriver Unmapped Memory: SAA713x_Registers.\n"
								  "<<< PCIDriver closed.\n";
// Spells out EACCES, the one open error the rows use, with both its system text and its number 13.
const char* const kOpenFailure =
	"PCIDriver: Failed to open the device. Reason: Permission denied (13).\n";

struct verbosity_case : table_row {
	int32 verbosity;
	int openError; // 0: the open succeeds and the window is mapped and unmapped
	const char* out;
};

// The open failure shows from verbosity 1 on, the session notes from 2. A successful session at 1
// therefore prints nothing, while a failed open at 1 does.
const verbosity_case kVerbosityCases[] = {
	{"OpenFailureQuietAtZero", 0, EACCES, ""},     {"OpenFailureAtOne", 1, EACCES, kOpenFailure},
	{"OpenFailureAtTwo", 2, EACCES, kOpenFailure}, {"SessionQuietAtOne", 1, 0, ""},
	{"SessionNotedAtTwo", 2, 0, kSessionNotes},
};

class ToolDriverMessageTest : public testing::TestWithParam<verbosity_case> {};


TEST_P(ToolDriverMessageTest, WritesTheMessagesOfItsVerbosityToStdout)
{
	const verbosity_case& row = GetParam();
	SimCardSession session;
	// A row's 0 sets no error, so the same line serves the rows whose open succeeds.
	session.Card().SetOpenFault(row.openError);
	uint32 bar0 = session.Card().PCIDevice(0).bar0;

	captured_output output = CaptureOutput([&] {
		// The driver lives inside the captured block because its destructor writes the closing
		// line. Declared outside, it would close after the capture ended and the last line of
		// kSessionNotes would be missing.
		PCIDriver driver(row.verbosity);
		if (!driver.OpenDriver())
			return;
		ASSERT_NE(nullptr, driver.MapMemory(kAreaName, bar0, kRegisterWindowSize));
		driver.UnmapMemory(kAreaName);
	});

	EXPECT_EQ(row.out, output.out);
	EXPECT_EQ("", output.err);
}


INSTANTIATE_TEST_SUITE_P(Verbosity, ToolDriverMessageTest, testing::ValuesIn(kVerbosityCases),
						 RowName());


// Map and unmap failures are written at the lowest verbosities, a negative one included.
class ToolDriverFailureTest : public testing::TestWithParam<int32> {};


TEST_P(ToolDriverFailureTest, MapAndUnmapFailuresAreWrittenToStderr)
{
	SimCardSession session;
	uint32 bar0 = session.Card().PCIDevice(0).bar0;
	PCIDriver driver(GetParam());
	ASSERT_TRUE(driver.OpenDriver());

	session.Card().SetFault(SIM_FAULT_MAP);
	// Starts as a non-null pointer, so the null check below proves that MapMemory returned null
	// and not that the variable was left as it was.
	void* window = &driver;
	captured_output mapOutput =
		CaptureOutput([&] { window = driver.MapMemory(kAreaName, bar0, kRegisterWindowSize); });
	EXPECT_EQ(nullptr, window);
	EXPECT_EQ("", mapOutput.out);
	EXPECT_EQ(">>> PCIDriver Failed to map memory: SAA713x_Registers.\n", mapOutput.err);

	// The unmap needs a mapped area, so mapping has to work again first; the unmap fault is set
	// only once the area exists.
	session.Card().SetFault(SIM_FAULT_MAP, false);
	ASSERT_NE(nullptr, driver.MapMemory(kAreaName, bar0, kRegisterWindowSize));
	session.Card().SetFault(SIM_FAULT_UNMAP);
	captured_output unmapOutput = CaptureOutput([&] { driver.UnmapMemory(kAreaName); });
	EXPECT_EQ("", unmapOutput.out);
	EXPECT_EQ("<<< PCIDriver Failed to unmap memory: SAA713x_Registers.\n", unmapOutput.err);
}


INSTANTIATE_TEST_SUITE_P(Verbosity, ToolDriverFailureTest, testing::Values(-1, 0),
						 [](const testing::TestParamInfo<int32>& info) {
							 // Test names may hold only letters, digits and underscores, so -1
							 // can't be used as it stands.
							 return info.param < 0 ? std::string("Negative") : std::string("Zero");
						 });


TEST(ToolDriverTest, SecondCloseDoesNothing)
{
	SimCardSession session;
	// Verbosity 2 is needed for the closing note; at 1 both captures would be empty and tell
	// nothing apart.
	PCIDriver driver(2);
	ASSERT_TRUE(driver.OpenDriver());

	captured_output first = CaptureOutput([&] { driver.CloseDriver(); });
	captured_output second = CaptureOutput([&] { driver.CloseDriver(); });

	EXPECT_EQ("<<< PCIDriver closed.\n", first.out);
	EXPECT_EQ("", second.out);
	EXPECT_EQ("", second.err);
	std::vector<sim_driver_call> calls = session.Card().Log().DriverCalls();
	// A second close could be silent and still reach the device, so the logged requests are
	// counted too. The driver is still in scope here, which keeps its destructor out of the count.
	EXPECT_EQ(1, std::count_if(calls.begin(), calls.end(), [](const sim_driver_call& call) {
				  return call.request == kSimDriverClose;
			  }));
}

} // namespace
