// Simulated drivers published side by side: each answers from its own card, and the device
// goes with the driver that published it.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "chip/SimCard.h"
#include "kernel/DriverInterface.h"
#include "kernel/sim/SimDriver.h"
#include "platform/Device.h"

namespace {

const char* const kFirstPath = "/dev/test/sim-first";
const char* const kSecondPath = "/dev/test/sim-second";

// A card with one SAA713x function of this device id.
std::unique_ptr<SAA713xSimCard>
CardWith(uint16 deviceID)
{
	std::unique_ptr<SAA713xSimCard> card(new SAA713xSimCard);
	sim_pci_device device;
	device.device_id = deviceID;
	EXPECT_EQ(card->AddPCIDevice(device), 0);
	return card;
}

// The device id of the first device that the open descriptor lists, or 0.
int
FirstDeviceIDOn(int fd)
{
	pci_info info = {};
	pci_info_args args = {};
	args.index = 0;
	args.info = &info;
	args.status = -1;
	status_t result = device_control(fd, DRIVER_GET_PCI_INFO, &args, sizeof(args));
	return result == B_OK && args.status == 0 ? info.device_id : 0;
}


// The device id of the first device that an open of path lists, or -errno when the open fails.
int
FirstDeviceID(const char* path)
{
	int fd = device_open(path, 2);
	if (fd < 0)
		return -errno;
	int id = FirstDeviceIDOn(fd);
	device_close(fd);
	return id;
}

} // namespace


TEST(SimDriver, EachPublicationAnswersFromItsOwnCard)
{
	std::unique_ptr<SAA713xSimCard> processCard = CardWith(0x7133);
	std::unique_ptr<SAA713xSimCard> firstCard = CardWith(0x7130);
	std::unique_ptr<SAA713xSimCard> secondCard = CardWith(0x7135);
	SAA713xSimActivation processActive = SAA713xSimDriver::ActivateDefault(*processCard);
	SAA713xSimDriver second;
	SAA713xSimActivation secondActive = second.Activate(*secondCard);
	second.Publish(kSecondPath);
	{
		SAA713xSimDriver first;
		SAA713xSimActivation firstActive = first.Activate(*firstCard);
		first.Publish(kFirstPath);

		EXPECT_EQ(FirstDeviceID(kFirstPath), 0x7130);
		EXPECT_EQ(FirstDeviceID(kSecondPath), 0x7135);
		EXPECT_EQ(FirstDeviceID(SAA713X_DEVICE_PATH), 0x7133);
	}
	EXPECT_EQ(FirstDeviceID(kFirstPath), -ENOENT);
	EXPECT_EQ(FirstDeviceID(kSecondPath), 0x7135);
	EXPECT_EQ(FirstDeviceID(SAA713X_DEVICE_PATH), 0x7133);
}


// Ending an activation makes its card inactive only while it is still the active one; with none
// active, each open answers from a card made for it (the built-in SAA7134 here).
TEST(SimDriver, AnActivationEndsOnlyItsOwnCard)
{
	std::unique_ptr<SAA713xSimCard> older = CardWith(0x7130);
	std::unique_ptr<SAA713xSimCard> newer = CardWith(0x7135);
	SAA713xSimDriver driver;
	driver.Publish(kFirstPath);
	SAA713xSimActivation first = driver.Activate(*older);
	SAA713xSimActivation second = driver.Activate(*newer);

	first.End();
	EXPECT_EQ(FirstDeviceID(kFirstPath), 0x7135);
	SAA713xSimActivation moved = std::move(second);
	second.End();
	EXPECT_EQ(FirstDeviceID(kFirstPath), 0x7135);
	moved.End();
	EXPECT_EQ(FirstDeviceID(kFirstPath), 0x7134);
}


// A descriptor opened on the active card goes on answering from it after the activation ends.
TEST(SimDriver, ADescriptorOutlivesTheActivationItWasOpenedUnder)
{
	std::unique_ptr<SAA713xSimCard> card = CardWith(0x7133);
	SAA713xSimDriver driver;
	driver.Publish(kFirstPath);
	SAA713xSimActivation active = driver.Activate(*card);
	int fd = device_open(kFirstPath, 2);
	ASSERT_GE(fd, 0);

	active.End();
	EXPECT_EQ(FirstDeviceIDOn(fd), 0x7133);
	device_close(fd);
}
