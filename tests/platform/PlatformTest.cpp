// The platform layer: published devices, areas, suspended threads and snooze.
#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/Device.h"
#include "platform/KernelKit.h"
#include "platform/RegisterAccess.h"

// This executable links no kernel stand-in; it publishes its own devices.
void
publish_kernel_devices()
{}

namespace {

// One static instance serves every open, so the counts and the last request build up across calls
// and a test can read them without holding the cookie.
struct echo_device {
	int opens = 0;
	int closes = 0;
	uint32 lastOp = 0;
	size_t lastLength = 0;
};

echo_device sEcho;

// Hands out sEcho as the cookie whatever context was published, which is why the test can publish
// with a null context.
int
EchoOpen(void*, const char*, int, void** cookie)
{
	sEcho.opens++;
	*cookie = &sEcho;
	return 0;
}

void
EchoClose(void* cookie)
{
	static_cast<echo_device*>(cookie)->closes++;
}

// Records the request before judging it, so a refused op leaves its traces too. Only op 1
// succeeds, which gives the tests one success and one error to follow back through device_control.
status_t
EchoControl(void* cookie, uint32 op, void*, size_t length)
{
	echo_device* device = static_cast<echo_device*>(cookie);
	device->lastOp = op;
	device->lastLength = length;
	return op == 1 ? B_OK : B_BAD_VALUE;
}

const device_hooks kEchoHooks = {EchoOpen, EchoClose, EchoControl};

} // namespace

TEST(DeviceLayer, UnpublishedPathFailsWithENOENT)
{
	errno = 0;
	// The host system has a /dev/null of its own, so a failure here shows that paths are looked up
	// among the published devices and not in the file system.
	EXPECT_EQ(device_open("/dev/null", 2), -1);
	EXPECT_EQ(errno, ENOENT);
}

TEST(DeviceLayer, RequestsReachThePublishedDevice)
{
	publish_device("/dev/test/echo", &kEchoHooks, nullptr);
	int fd = device_open("/dev/test/echo", 2);
	ASSERT_GE(fd, 0);
	char buffer[24];
	EXPECT_EQ(device_control(fd, 1, buffer, sizeof(buffer)), B_OK);
	EXPECT_EQ(sEcho.lastLength, sizeof(buffer));
	EXPECT_EQ(device_control(fd, 2, buffer, sizeof(buffer)), B_BAD_VALUE);
	EXPECT_EQ(device_close(fd), 0);
	EXPECT_EQ(sEcho.closes, 1);

	// Once closed, the descriptor is refused in two styles: the control call returns its error
	// code directly, while the close returns -1 and sets errno.
	EXPECT_EQ(device_control(fd, 1, buffer, sizeof(buffer)), B_FILE_ERROR);
	errno = 0;
	EXPECT_EQ(device_close(fd), -1);
	EXPECT_EQ(errno, EBADF);
}

TEST(Areas, CreateFindDelete)
{
	void* address = nullptr;
	area_id area = create_area("test_area", &address, B_ANY_KERNEL_ADDRESS, 2 * B_PAGE_SIZE,
							   B_CONTIGUOUS, B_READ_AREA | B_WRITE_AREA);
	ASSERT_GT(area, 0);
	ASSERT_NE(address, nullptr);
	// Touches every byte of both pages, so a mapping that is too short or not writable faults
	// here.
	memset(address, 0xAB, 2 * B_PAGE_SIZE);
	EXPECT_EQ(find_area("test_area"), area);
	EXPECT_EQ(delete_area(area), B_OK);
	EXPECT_EQ(find_area("test_area"), B_NAME_NOT_FOUND);
	EXPECT_EQ(delete_area(area), B_BAD_VALUE);
}

TEST(Areas, SizeMustBeWholePages)
{
	void* address = nullptr;
	EXPECT_LT(create_area("odd", &address, B_ANY_KERNEL_ADDRESS, 100, B_CONTIGUOUS,
						  B_READ_AREA | B_WRITE_AREA),
			  0);
}

namespace {

// Atomic because the spawned thread increments it while the test thread polls it.
std::atomic<int> sThreadRuns{0};

status_t
CountRun(void*)
{
	sThreadRuns++;
	return B_OK;
}

// Replaces sleeping and the clock with arithmetic: each snooze adds to slept, and SystemTime
// answers that sum, so time advances only by what was asked for. Snoozes of 50000 and 5 make the
// clock read 50005.
struct failing_observer : PlatformObserver {
	int snoozes = 0;
	bigtime_t slept = 0;
	bool
	Snooze(bigtime_t microseconds) override
	{
		snoozes++;
		slept += microseconds;
		return true;
	}
	bool
	FailThreadCreation() override
	{
		return true;
	}
	bool
	SystemTime(bigtime_t* now) override
	{
		*now = slept;
		return true;
	}
};

} // namespace

TEST(Threads, StartOnlyWhenResumed)
{
	sThreadRuns = 0;
	thread_id thread =
		spawn_thread(CountRun, "a name longer than fifteen", B_LOW_PRIORITY, nullptr);
	ASSERT_GT(thread, 0);
	// Gives a thread that started too early time to show itself in the count.
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_EQ(sThreadRuns.load(), 0);
	EXPECT_EQ(resume_thread(thread), B_OK);
	// Polls for up to 200 * 5 ms, about one second, and stops as soon as the thread has run.
	for (int i = 0; i < 200 && sThreadRuns.load() == 0; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	EXPECT_EQ(sThreadRuns.load(), 1);
	EXPECT_EQ(resume_thread(thread), B_BAD_THREAD_ID);
}

TEST(Threads, ObserverCanFailCreationAndAnswerSleeps)
{
	failing_observer observer;
	PlatformObserver* previous = set_platform_observer(&observer);
	EXPECT_LT(spawn_thread(CountRun, "never", B_NORMAL_PRIORITY, nullptr), 0);
	EXPECT_EQ(snooze(50000), B_OK);
	EXPECT_EQ(snooze(5), B_OK);
	EXPECT_EQ(system_time(), 50005);
	// The observer lives on this stack frame, so the previous one goes back before the frame ends.
	set_platform_observer(previous);
	EXPECT_EQ(observer.snoozes, 2);
	EXPECT_EQ(observer.slept, 50005);
}

TEST(Snooze, SleepsAtLeastTheAskedTime)
{
	// The steady clock is read first here and last below, so its interval encloses the one
	// measured with system_time.
	auto start = std::chrono::steady_clock::now();
	bigtime_t systemStart = system_time();
	snooze(2000);
	bigtime_t systemElapsed = system_time() - systemStart;
	auto elapsed = std::chrono::steady_clock::now() - start;
	EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count(), 2000);
	EXPECT_GE(systemElapsed, 2000);
}

namespace {

// Reads answer a fixed value by width and writes are only recorded, never stored, so a test can
// tell the model's answers from the memory behind the window.
struct recording_model : RegisterModel {
	uint32 lastWidth = 0;
	uint32 lastValue = 0;
	uint32
	ReadRegister(volatile void*, int width) override
	{
		return width == 8 ? 0x5A : 0x12345678;
	}
	void
	WriteRegister(volatile void*, int width, uint32 value) override
	{
		lastWidth = width;
		lastValue = value;
	}
};

} // namespace

TEST(RegisterAccess, ModelAnswersInsideItsRangeOnly)
{
	// Static storage starts as zeros, and the alignment lets offsets 4 and 8 be accessed as 32-bit
	// words.
	alignas(4) static volatile uint8 window[64];
	alignas(4) static volatile uint8 outside[8];
	recording_model model;
	attach_register_model(window, sizeof(window), &model);

	EXPECT_EQ(read_reg8(&window[3]), 0x5A);
	EXPECT_EQ(read_reg32(reinterpret_cast<volatile uint32*>(&window[4])), 0x12345678u);
	write_reg32(reinterpret_cast<volatile uint32*>(&window[8]), 0xFF00);
	EXPECT_EQ(model.lastWidth, 32u);
	EXPECT_EQ(model.lastValue, 0xFF00u);
	EXPECT_EQ(window[8], 0);

	// An address outside the attached range goes to plain memory; lastWidth staying 32 instead of
	// becoming 8 shows that the model did not see the write.
	write_reg8(&outside[0], 7);
	EXPECT_EQ(outside[0], 7);
	EXPECT_EQ(model.lastWidth, 32u);

	detach_register_model(window);
	write_reg8(&window[1], 9);
	EXPECT_EQ(window[1], 9);
	EXPECT_EQ(model.lastWidth, 32u);
}


TEST(Snooze, LeavesTheThreadsTimerSlackAsItWas)
{
	// The kernel keeps timer slack per thread, so it is read on the same thread that snoozes.
	int before = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
	snooze(5);
	snooze(100);
	snooze(2000);
	EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), before);
}
