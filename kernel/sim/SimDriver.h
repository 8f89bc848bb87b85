// The simulated driver: answers the card's device from the card that a test made active or,
// where none is, from a card that its card source makes anew at each open, through a driver
// side of its own for each card. The driver that took a card last observes the platform while
// it has a card, so that the card sees the sleeps and thread creations.
#ifndef SIM_DRIVER_H
#define SIM_DRIVER_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chip/SimCardSource.h"
#include "kernel/DriverInterface.h"
#include "platform/Device.h"
#include "platform/KernelKit.h"
#include "platform/Types.h"

class SAA713xSimCard;
class SAA713xSimDriver;
class SAA713xSimDriverSide;

// A card made active in a driver, for the activation's lifetime: its end makes the card
// inactive again, unless another card was made active since. The card must outlive it.
class SAA713xSimActivation {
public:
	SAA713xSimActivation() : fDriver(nullptr), fCard(nullptr) {}
	SAA713xSimActivation(SAA713xSimDriver* driver, SAA713xSimCard* card)
		: fDriver(driver), fCard(card)
	{}
	SAA713xSimActivation(SAA713xSimActivation&& other);
	SAA713xSimActivation& operator=(SAA713xSimActivation&& other);
	~SAA713xSimActivation();

	// Makes the card inactive now.
	void End();

private:
	SAA713xSimDriver* fDriver;
	SAA713xSimCard* fCard;
};

class SAA713xSimDriver {
public:
	SAA713xSimDriver();
	~SAA713xSimDriver();

	SAA713xSimDriver(const SAA713xSimDriver&) = delete;
	SAA713xSimDriver& operator=(const SAA713xSimDriver&) = delete;

	// The process's driver: the one publish_kernel_devices publishes.
	static SAA713xSimDriver& Default();
	// Makes card the one that the opens of the process's driver talk to, and whose observer
	// counts every snooze, until the activation ends.
	[[nodiscard]] static SAA713xSimActivation ActivateDefault(SAA713xSimCard& card);

	// Publishes this driver at path, replacing an earlier publication; the destructor takes
	// it back.
	void Publish(const char* path = SAA713X_DEVICE_PATH, device_publisher publish = publish_device);

	// The card that the next opens talk to, until the activation ends or the driver does; one
	// card is active at most. Descriptors opened on it keep their driver side until closed.
	[[nodiscard]] SAA713xSimActivation Activate(SAA713xSimCard& card);
	void Deactivate(SAA713xSimCard* card);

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

	// An open descriptor: its driver, the driver side it talks to, and the card itself when
	// the open loaded it.
	struct open_card {
		SAA713xSimDriver* driver;
		std::shared_ptr<SAA713xSimDriverSide> side;
		std::unique_ptr<SAA713xSimCard> loaded;
	};

	// Called with fLock held.
	SAA713xSimCard* ObservedCard() const;
	void Unload(open_card* opened);

	// Guards the cards below and is held while the observer calls into one of them, so that
	// a card is not destroyed under the call.
	mutable std::recursive_mutex fLock;
	SAA713xSimCard* fActiveCard;
	std::shared_ptr<SAA713xSimDriverSide> fActiveSide; // of the active card
	std::vector<SAA713xSimCard*> fLoadedCards;         // by opens that are still open, oldest first
	Observer fObserver;
	SAA713xSimCardSource fSource;
	std::string fPublishedPath;
};

#endif // SIM_DRIVER_H
