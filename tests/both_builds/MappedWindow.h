// Test support: the simulated card's register window mapped through the driver client of the
// build under test, for tests of components that run on the window without the card core.
#ifndef MAPPED_WINDOW_H
#define MAPPED_WINDOW_H

#include <gtest/gtest.h>

#include "driver/PCIDriver.h"

// Opens the driver and maps device 0's base register 0 as the card does; unmaps the window
// and closes the driver when it goes. A fixture declares it before the components that use
// the window, so that they are gone first.
class MappedWindow {
public:
	~MappedWindow()
	{
		if (fWindow != nullptr)
			fDriver.UnmapMemory(kAreaName);
		fDriver.CloseDriver();
	}

	// A failure fails the test and leaves the address null.
	void
	Map()
	{
		ASSERT_TRUE(fDriver.OpenDriver());
		PCIInfo info;
		ASSERT_TRUE(fDriver.GetPCIInfo(0, &info));
		fWindow = static_cast<volatile uint8*>(
			fDriver.MapMemory(kAreaName, info.base_registers[0], info.base_register_sizes[0]));
		ASSERT_NE(fWindow, nullptr);
	}

	volatile uint8*
	Address() const
	{
		return fWindow;
	}

private:
	static constexpr const char* kAreaName = "SAA713x_Registers";

	PCIDriver fDriver;
	volatile uint8* fWindow = nullptr;
};

#endif // MAPPED_WINDOW_H
