// The simulated card's part of the in-process driver: the driver side that answers the eight
// requests, made at the first one, and the register model of its mappings, which routes the
// system's accesses to the card's register windows.
#include "SimCard.h"

#include "RegisterAccess.h"
#include "SimChip.h"
#include "SimDevice.h"
#include "SimDriverSide.h"

namespace {

void
destroy_driver_side(SAA713xSimDriverSide* side)
{
	side->UnmapAll();
	delete side;
}

} // namespace


// #pragma mark - Register window


// Routes the accesses to one mapping to the card, with offsets counted from the start of
// the device's base register.
class SAA713xSimCard::WindowModel : public RegisterModel {
public:
	WindowModel(SAA713xSimCard* card, int device, volatile uint8* bar)
		: fCard(card), fDevice(device), fBar(bar)
	{}

	uint32
	ReadRegister(volatile void* address, int width) override
	{
		return fCard->ReadWindow(fDevice, Offset(address), width);
	}

	void
	WriteRegister(volatile void* address, int width, uint32 value) override
	{
		fCard->WriteWindow(fDevice, Offset(address), width, value);
	}

private:
	int64
	Offset(volatile void* address) const
	{
		return static_cast<volatile uint8*>(address) - fBar;
	}

	SAA713xSimCard* fCard;
	int fDevice;
	volatile uint8* fBar;
};


// #pragma mark - Driver requests


SAA713xSimDriverSide&
SAA713xSimCard::DriverSide()
{
	if (fDriver != nullptr)
		return *fDriver;
	sim_window_hooks hooks;
	hooks.model = [this](int device, volatile uint8* bar) {
		return std::unique_ptr<RegisterModel>(new WindowModel(this, device, bar));
	};
	hooks.unmapped = [this](int device) {
		SAA713xSimChip* chip = fDevices[device]->Chip();
		if (chip != nullptr)
			chip->Bus().Flush();
	};
	fDriver = {new SAA713xSimDriverSide(fDevices, *fLog, fFaults, hooks), destroy_driver_side};
	return *fDriver;
}


int
SAA713xSimCard::Open(int mode)
{
	std::lock_guard<std::mutex> guard(fLock);
	return DriverSide().Open(mode);
}


void
SAA713xSimCard::Close()
{
	std::lock_guard<std::mutex> guard(fLock);
	DriverSide().Close();
}


status_t
SAA713xSimCard::Control(uint32 op, void* buffer, size_t length)
{
	std::lock_guard<std::mutex> guard(fLock);
	return DriverSide().Control(op, buffer, length);
}
