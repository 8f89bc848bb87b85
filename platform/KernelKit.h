// The kernel kit calls the system uses: areas, threads and snooze, written for Linux.
#ifndef PLATFORM_KERNEL_KIT_H
#define PLATFORM_KERNEL_KIT_H

#include "platform/Types.h"

// #pragma mark - Areas

const uint32 B_ANY_ADDRESS = 1;
const uint32 B_ANY_KERNEL_ADDRESS = 4;

const uint32 B_NO_LOCK = 0;
const uint32 B_FULL_LOCK = 2;
const uint32 B_CONTIGUOUS = 3;

const uint32 B_READ_AREA = 1;
const uint32 B_WRITE_AREA = 2;

const size_t B_PAGE_SIZE = 4096;
const size_t B_OS_NAME_LENGTH = 32;

// The start of the page that holds address, and the end of the last page that bytes before
// address lie in.
uint64 PageStart(uint64 address);
uint64 PageEnd(uint64 address);

// Creates an anonymous mapping of size bytes (a multiple of B_PAGE_SIZE) under a name.
// Returns the area's id and stores its start in *address, or a negative status.
area_id create_area(const char* name, void** address, uint32 addressSpec, size_t size, uint32 lock,
					uint32 protection);
// The id of the area created under name, or B_NAME_NOT_FOUND.
area_id find_area(const char* name);
status_t delete_area(area_id area);

// #pragma mark - Threads

typedef status_t (*thread_func)(void* data);

const int32 B_LOW_PRIORITY = 5;
const int32 B_NORMAL_PRIORITY = 10;

// Linux keeps 15 characters of a thread's name; longer names are cut to that.
const size_t kThreadNameLength = 15;

// Creates a thread that waits until resume_thread starts it. The thread is never joined.
thread_id spawn_thread(thread_func function, const char* name, int32 priority, void* data);
status_t resume_thread(thread_id thread);

// #pragma mark - Time

// Sleeps at least the given number of microseconds; never spins.
status_t snooze(bigtime_t microseconds);
// Microseconds on the monotonic clock, from an arbitrary start that stays fixed.
bigtime_t system_time();

// #pragma mark - Observation

// A model of the machine (the simulated card) can watch the calls that touch time and
// threads. Nothing is observed unless an observer is set.
class PlatformObserver {
public:
	virtual ~PlatformObserver() {}

	// Called for every snooze; returning true answers the sleep in virtual time.
	virtual bool Snooze(bigtime_t microseconds) = 0;
	// Called for every system_time; returning true answers it with *now, the model's clock.
	// A model that answers sleeps in virtual time answers the clock from the same time.
	virtual bool
	SystemTime(bigtime_t* now)
	{
		(void)now;
		return false;
	}
	// Called for every spawn_thread; returning true makes the creation fail.
	virtual bool FailThreadCreation() = 0;
};

// Sets the observer (null for none); returns the one set before.
PlatformObserver* set_platform_observer(PlatformObserver* observer);
// Sets no observer if observer is the one set; leaves one that has taken over in place.
void unset_platform_observer(PlatformObserver* observer);

#endif // PLATFORM_KERNEL_KIT_H
