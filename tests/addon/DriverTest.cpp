// The add-on build's driver client: the shared request tests, and its messages, which all go
// to stderr whenever their event happens.
#include <gtest/gtest.h>

#include <cerrno>

#include "driver/PCIDriver.h"
#include "registers/SAA713x_Registers.h"
#include "tests/shared_helpers/CapturedOutput.h"
#include "tests/shared_helpers/SimCardFixture.h"

namespace {

// Runs PCIDriver against a simulated card whose faults make opening, mapping and unmapping fail on
// demand. Each test captures both output streams around the driver's whole life, its destructor
// included. The streams are compared as complete strings, so an extra, missing or reordered
// message fails the test.
const char* const kAreaName = "SAA713x_Registers";


TEST(AddOnDriverTest, OpenFailureGivesTheErrorTextWithoutItsCode)
{
	SimCardSession session;
	session.Card().SetOpenFault(EACCES);
	// Starts as true so that the false expected below can only come from OpenDriver.
	bool opened = true;

	captured_output output = CaptureOutput([&] {
		PCIDriver driver;
		opened = driver.OpenDriver();
	});

	EXPECT_FALSE(opened);
	EXPECT_EQ("", output.out);
	EXPECT_EQ("PCIDriver: Failed to open the device. Reason: Permission denied.\n", output.err);
}


TEST(AddOnDriverTest, EveryEventIsNotedOnStderr)
{
	SimCardSession session;
	uint32 bar0 = session.Card().PCIDevice(0).bar0;

	captured_output output = CaptureOutput([&] {
		PCIDriver driver;
		ASSERT_TRUE(driver.OpenDriver());
		ASSERT_NE(nullptr, driver.MapMemory(kAreaName, bar0, kRegisterWindowSize));
		driver.UnmapMemory(kAreaName);
		// The same call with the same arguments succeeded above, so only the fault can account for
		// the null result.
		session.Card().SetFault(SIM_FAULT_MAP);
		EXPECT_EQ(nullptr, driver.MapMemory(kAreaName, bar0, kRegisterWindowSize));
		session.Card().SetFault(SIM_FAULT_UNMAP);
		driver.UnmapMemory(kAreaName);
		driver.CloseDriver();
		// The expected text has a single closed line, so a repeated close must stay silent.
		driver.CloseDriver();
	});

	EXPECT_EQ("", output.out);
	EXPECT_EQ(">>> PCIDriver Opened.\n"
			  ">>> PCIDriver Mapped Memory: SAA713x_Registers.\n"
			  "<<< PCIDriver Unmapped Memory: SAA713x_Registers.\n"
			  ">>> PCIDriver Failed to map memory: SAA713x_Registers.\n"
			  "<<< PCIDriver Failed to unmap memory: SAA713x_Registers.\n"
			  "<<< PCIDriver closed.\n",
			  output.err);
}

} // namespace
