// Test support for the GPIO block and the I2C engine: both on the simulated card's mapped
// register window, made on first use so that a test can describe its card first, and the
// register accesses and bus messages of the operations a test runs.
#ifndef I2C_BUS_FIXTURE_H
#define I2C_BUS_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "card/SAA713x_GPIO.h"
#include "card/SAA713x_I2C.h"
#include "registers/SAA713x_Registers.h"
#include "tests/both_builds/MappedWindow.h"
#include "tests/shared_helpers/CapturedOutput.h"
#include "tests/shared_helpers/SimCardFixture.h"

// A card with nothing on its bus: the description's devices are added by the test.
const char* const kBareCard = "pci 1131:7134\n";

class I2CBusTest : public SimCardTest {
protected:
	// The GPIO block and the engine on the card as described so far; the log starts empty.
	SAA713xGPIO&
	Registers()
	{
		Map();
		return *fGPIO;
	}

	SAA713xI2C&
	I2C()
	{
		Map();
		return *fI2C;
	}

	// The register accesses of one kind to offset since the log was last cleared.
	std::vector<sim_register_access>
	Accesses(uint32 offset, bool write)
	{
		std::vector<sim_register_access> found;
		for (const sim_register_access& access : Card().Log().RegisterAccesses()) {
			if (access.offset == offset && access.write == write)
				found.push_back(access);
		}
		return found;
	}

	size_t
	StatusReads()
	{
		return Accesses(REG_I2C_ATTR_STATUS, false).size();
	}

	size_t
	AllWrites()
	{
		size_t writes = 0;
		for (const sim_register_access& access : Card().Log().RegisterAccesses())
			writes += access.write ? 1 : 0;
		return writes;
	}

	// The addresses of the messages on the bus, as sent.
	std::vector<uint8>
	MessageAddresses()
	{
		std::vector<uint8> addresses;
		for (const sim_i2c_message& message : Card().Log().I2CMessages())
			addresses.push_back(message.address);
		return addresses;
	}

private:
	void
	Map()
	{
		if (fGPIO != nullptr)
			return;
		ASSERT_NO_FATAL_FAILURE(fWindow.Map());
		fGPIO = std::make_unique<SAA713xGPIO>(fWindow.Address());
		fI2C = std::make_unique<SAA713xI2C>(*fGPIO);
		Card().Log().Clear();
	}

	MappedWindow fWindow;
	std::unique_ptr<SAA713xGPIO> fGPIO;
	std::unique_ptr<SAA713xI2C> fI2C;
};

#endif // I2C_BUS_FIXTURE_H
