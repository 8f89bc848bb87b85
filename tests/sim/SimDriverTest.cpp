// Simulated drivers published side by side: each answers from its own card, and the device
// goes with the driver that published it.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "Device.h"
#include "DriverInterface.h"
#include "SimCard.h"
#include "SimDriver.h"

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

// The device id of the first device that an open of path lists, or -errno when the open fails.
int
FirstDeviceID(const char* path)
{
	int fd = device_open(path, 2);
	if (fd < 0)
		return -errno;
	pci_info info = {};
	pci_info_args args = {};
	args.index = 0;
	args.info = &info;
	args.status = -1;
	status_t result = device_control(fd, DRIVER_GET_PCI_INFO, &args, sizeof(args));
	device_close(fd);
	return result == B_OK && args.status == 0 ? info.device_id : 0;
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
