// A test on the built-in default card with the register window of its chip mapped, as the
// driver client maps it, and the log of the mapping forgotten.
#ifndef SIM_WINDOW_FIXTURE_H
#define SIM_WINDOW_FIXTURE_H

#include <gtest/gtest.h>

#include "tests/shared_helpers/SimCardFixture.h"
#include "tests/sim/SimTestSupport.h"

class MappedWindowTest : public SimCardTest {
protected:
	void
	SetUp() override
	{
		fWindow = fDriver.MapWindow();
		ASSERT_NE(fWindow, nullptr);
		Card().Log().Clear();
	}

	RawDriver fDriver;
	volatile uint8* fWindow = nullptr;
};

#endif // SIM_WINDOW_FIXTURE_H
