// Areas as named anonymous mappings, threads that start suspended, and snooze.
#include "platform/KernelKit.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>

namespace {

struct area {
	std::string name;
	void* address;
	size_t size;
};

std::mutex sAreaLock;
std::map<area_id, area> sAreas;
area_id sNextArea = 1;

std::atomic<PlatformObserver*> sObserver{nullptr};

} // namespace

// #pragma mark - Areas


uint64
PageStart(uint64 address)
{
	return address & ~static_cast<uint64>(B_PAGE_SIZE - 1);
}


uint64
PageEnd(uint64 address)
{
	return PageStart(address + B_PAGE_SIZE - 1);
}


area_id
create_area(const char* name, void** address, uint32 addressSpec, size_t size, uint32 lock,
			uint32 protection)
{
	(void)addressSpec;
	(void)lock;
	if (name == nullptr || address == nullptr || size == 0 || size % B_PAGE_SIZE != 0)
		return B_BAD_VALUE;

	int mapProtection = PROT_NONE;
	if ((protection & B_READ_AREA) != 0)
		mapProtection |= PROT_READ;
	if ((protection & B_WRITE_AREA) != 0)
		mapProtection |= PROT_WRITE;

	void* start = mmap(nullptr, size, mapProtection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (start == MAP_FAILED)
		return B_NO_MEMORY;

	std::lock_guard<std::mutex> guard(sAreaLock);
	area_id id = sNextArea++;
	sAreas[id] = area{std::string(name, strnlen(name, B_OS_NAME_LENGTH - 1)), start, size};
	*address = start;
	return id;
}

area_id
find_area(const char* name)
{
	if (name == nullptr)
		return B_NAME_NOT_FOUND;

	std::string wanted(name, strnlen(name, B_OS_NAME_LENGTH - 1));
	std::lock_guard<std::mutex> guard(sAreaLock);
	for (const auto& entry : sAreas) {
		if (entry.second.name == wanted)
			return entry.first;
	}
	return B_NAME_NOT_FOUND;
}

status_t
delete_area(area_id id)
{
	area removed;
	{
		std::lock_guard<std::mutex> guard(sAreaLock);
		auto found = sAreas.find(id);
		if (found == sAreas.end())
			return B_BAD_VALUE;
		removed = found->second;
		sAreas.erase(found);
	}
	munmap(removed.address, removed.size);
	return B_OK;
}

// #pragma mark - Threads

namespace {

// A thread created by spawn_thread waits on its start gate until resume_thread opens it.
struct thread_start {
	thread_func function;
	void* data;
	int32 priority;
	std::mutex lock;
	std::condition_variable resumed;
	bool running = false;
};

std::mutex sThreadLock;
std::map<thread_id, thread_start*> sSuspended;
thread_id sNextThread = 1;

// Linux scheduling ignores priorities for ordinary threads; a thread below normal priority
// gets a higher nice value instead, which only affects that thread.
void
apply_priority(int32 priority)
{
	if (priority >= B_NORMAL_PRIORITY)
		return;
	pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
	setpriority(PRIO_PROCESS, static_cast<id_t>(tid), B_NORMAL_PRIORITY - priority);
}

void*
thread_entry(void* argument)
{
	thread_start* start = static_cast<thread_start*>(argument);
	{
		std::unique_lock<std::mutex> guard(start->lock);
		start->resumed.wait(guard, [start] { return start->running; });
	}
	apply_priority(start->priority);
	thread_func function = start->function;
	void* data = start->data;
	delete start;
	function(data);
	return nullptr;
}

} // namespace

thread_id
spawn_thread(thread_func function, const char* name, int32 priority, void* data)
{
	PlatformObserver* observer = sObserver.load();
	if (function == nullptr || (observer != nullptr && observer->FailThreadCreation()))
		return B_NO_MORE_THREADS;

	thread_start* start = new thread_start;
	start->function = function;
	start->data = data;
	start->priority = priority;

	pthread_t thread;
	if (pthread_create(&thread, nullptr, thread_entry, start) != 0) {
		delete start;
		return B_NO_MORE_THREADS;
	}
	pthread_detach(thread);
	if (name != nullptr) {
		char shortName[kThreadNameLength + 1];
		strncpy(shortName, name, kThreadNameLength);
		shortName[kThreadNameLength] = '\0';
		pthread_setname_np(thread, shortName);
	}

	std::lock_guard<std::mutex> guard(sThreadLock);
	thread_id id = sNextThread++;
	sSuspended[id] = start;
	return id;
}

status_t
resume_thread(thread_id id)
{
	thread_start* start = nullptr;
	{
		std::lock_guard<std::mutex> guard(sThreadLock);
		auto found = sSuspended.find(id);
		if (found == sSuspended.end())
			return B_BAD_THREAD_ID;
		start = found->second;
		sSuspended.erase(found);
	}
	std::lock_guard<std::mutex> guard(start->lock);
	start->running = true;
	start->resumed.notify_one();
	return B_OK;
}

// #pragma mark - Time

namespace {

const bigtime_t kMicrosecondsPerSecond = 1000000;
const long kNanosecondsPerMicrosecond = 1000;
const long kNanosecondsPerSecond = 1000000000;

// Linux lets a sleep overrun by the thread's timer slack, 50 microseconds by default: more
// than the I2C engine's short sleeps ask for. For those the slack is lowered during the sleep
// and set back afterwards, so nothing of the calling thread changes beyond the call. A sleep
// of kSnoozeSlackLimit or more keeps the thread's own slack, small beside it, and costs no
// system call beyond the sleep itself.
const unsigned long kSnoozeTimerSlack = 1; // nanoseconds; 0 would mean "the default"
const bigtime_t kSnoozeSlackLimit = 1000;  // microseconds


timespec
deadline_after(bigtime_t microseconds)
{
	timespec deadline;
	clock_gettime(CLOCK_MONOTONIC, &deadline);
	deadline.tv_sec += static_cast<time_t>(microseconds / kMicrosecondsPerSecond);
	deadline.tv_nsec +=
		static_cast<long>(microseconds % kMicrosecondsPerSecond) * kNanosecondsPerMicrosecond;
	if (deadline.tv_nsec >= kNanosecondsPerSecond) {
		deadline.tv_sec++;
		deadline.tv_nsec -= kNanosecondsPerSecond;
	}
	return deadline;
}


// An absolute deadline keeps the sleep at least as long as asked across interruptions.
void
sleep_until(const timespec& deadline)
{
	while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
	}
}

} // namespace


status_t
snooze(bigtime_t microseconds)
{
	PlatformObserver* observer = sObserver.load();
	if (observer != nullptr && observer->Snooze(microseconds))
		return B_OK;
	if (microseconds <= 0)
		return B_OK;

	timespec deadline = deadline_after(microseconds);
	if (microseconds >= kSnoozeSlackLimit) {
		sleep_until(deadline);
		return B_OK;
	}

	int previousSlack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
	bool lowered = previousSlack > static_cast<int>(kSnoozeTimerSlack) &&
				   prctl(PR_SET_TIMERSLACK, kSnoozeTimerSlack, 0, 0, 0) == 0;
	sleep_until(deadline);
	if (lowered)
		prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(previousSlack), 0, 0, 0);
	return B_OK;
}


bigtime_t
system_time()
{
	PlatformObserver* observer = sObserver.load();
	bigtime_t now;
	if (observer != nullptr && observer->SystemTime(&now))
		return now;

	timespec clock;
	clock_gettime(CLOCK_MONOTONIC, &clock);
	return static_cast<bigtime_t>(clock.tv_sec) * kMicrosecondsPerSecond +
		   clock.tv_nsec / kNanosecondsPerMicrosecond;
}


PlatformObserver*
set_platform_observer(PlatformObserver* observer)
{
	return sObserver.exchange(observer);
}


void
unset_platform_observer(PlatformObserver* observer)
{
	sObserver.compare_exchange_strong(observer, nullptr);
}
