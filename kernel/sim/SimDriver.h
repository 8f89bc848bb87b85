// The simulated driver: answers the card's device from the card that a test made active or,
// where none is, from a card that its card source makes anew at each open. The driver that
// took a card last observes the platform while it has a card, so that the card sees the
// sleeps and thread creations.
#ifndef SIM_DRIVER_H
#define SIM_DRIVER_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Device.h"
#include "DriverInterface.h"
#include "KernelKit.h"
#include "SimCardSource.h"
#include "Types.h"

class SAA713xSimCard;

class SAA713xSimDriver {
public:
	SAA713xSimDriver();
	~SAA713xSimDriver();

	SAA713xSimDriver(const SAA713xSimDriver&) = delete;
	SAA713xSimDriver& operator=(const SAA713xSimDriver&) = delete;

	// The process's driver: the one publish_kernel_devices publishes, and that
	// SAA713xSimCard::MakeActive makes a card active in.
	static SAA713xSimDriver& Default();

	// Publishes this driver at path, replacing an earlier publication; the destructor takes
	// it back.
	void Publish(const char* path = SAA713X_DEVICE_PATH, device_publisher publish = publish_device);

	// The card that the next opens talk to, until Deactivate, Forget or the driver's end;
	// one card is active at most.
	void Activate(SAA713xSimCard* card);
	void Deactivate(SAA713xSimCard* card);
	// Forgets a card that is going away.
	void Forget(SAA713xSimCard* card);

	// What the open, close and control hooks do: open gives an errno value and a cookie,
	// which close and control take back (it names the driver that made it).
	int Open(int mode, void** cookie);
	static void Close(void* cookie);
	static status_t Control(void* cookie, uint32 op, void* buffer, size_t length);

private:
	// Routes the platform's sleeps, clock reads and thread creations to the observed card.
	class Observer : public PlatformObserver {
	public:
		explicit Observer(SAA713xSimDriver& driver) : fDriver(driver) {}

		bool Snooze(bigtime_t microseconds) override;
		bool SystemTime(bigtime_t* now) override;
		bool FailThreadCreation() override;

	private:
		SAA713xSimDriver& fDriver;
	};

	// An open descriptor: its driver, the card it talks to, and the card itself when the
	// open loaded it.
	struct open_card {
		SAA713xSimDriver* driver;
		SAA713xSimCard* card;
		std::unique_ptr<SAA713xSimCard> loaded;
	};

	// Called with fLock held.
	SAA713xSimCard* ObservedCard() const;
	void Unload(open_card* opened);

	// Guards the cards below and is held while the observer calls into one of them, so that
	// a card is not destroyed under the call.
	mutable std::recursive_mutex fLock;
	SAA713xSimCard* fActiveCard;
	std::vector<SAA713xSimCard*> fLoadedCards; // by opens that are still open, oldest first
	Observer fObserver;
	SAA713xSimCardSource fSource;
	std::string fPublishedPath;
};

#endif // SIM_DRIVER_H
