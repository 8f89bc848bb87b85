// Threads of one process on one open file of the kernel module's node, for a bounded time: four
// map names of their own and read, unmap (by request and by munmap), protect, advise and try to
// move or grow what they mapped; two map and unmap names they share, by request only; one forks
// children that map and unmap through the file they inherit; one moves the card between D3hot
// and D0. Reads fault (SIGBUS) while the card is out of D0, which the threads expect. With
// "unbind", the card is unbound halfway. The kernel's log, which the test bed checks after the
// case, must stay clean, and the card must be free once the program has ended.
//
// Usage: module-threads SECONDS [unbind] [NODE]; prints what the kernel granted that it must
// refuse, then "done"; exit 0 when it granted none of it.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kernel/DriverInterface.h"

#define PAGE 4096
#define CONFIG_CAPABILITIES 0x34
#define PM_CONTROL 4
#define OWNERS 4
#define SHARERS 2
#define OWN_NAMES 3

static const char* gNode = SAA713X_DEVICE_PATH;
static const char* const kSharedNames[] = {"SAA713x_Registers", "A", "B"};
static int gFd;
static struct pci_info gCard;
static uint8 gPM;
static atomic_int gStop;
static atomic_int gWrong;
static __thread sigjmp_buf gJump;
static __thread volatile sig_atomic_t gArmed;

static void
OnFault(int signal)
{
	if (gArmed)
		siglongjmp(gJump, signal);
	_exit(3);
}

// Reads the word at address; a fault (the card out of D0 or gone) ends the read.
static void
Touch(void* address)
{
	gArmed = 1;
	if (sigsetjmp(gJump, 1) == 0)
		(void)*(volatile uint32*)address;
	gArmed = 0;
}

static void
Wrong(const char* what)
{
	printf("granted: %s\n", what);
	atomic_store(&gWrong, 1);
}

static int
Map(const char* name, void** address)
{
	struct memory_args map = {
		.name = name,
		.physical_address = gCard.u.h0.base_registers[0],
		.size = PAGE,
		.address_spec = B_ANY_KERNEL_ADDRESS,
		.protection = B_READ_AREA | B_WRITE_AREA,
	};
	int result = ioctl(gFd, SAA713X_IOC(DRIVER_MAP_MEMORY), &map);
	*address = map.virtual_address;
	return result;
}

static int
Unmap(const char* name)
{
	struct memory_args unmap = {.name = name};
	return ioctl(gFd, SAA713X_IOC(DRIVER_UNMAP_MEMORY), &unmap);
}

// An owner: its own names, and every operation on its own mappings.
static void*
Owner(void* argument)
{
	unsigned seed = (unsigned)(uintptr_t)argument;
	char names[OWN_NAMES][16];
	void* mapped[OWN_NAMES] = {NULL};
	for (int i = 0; i < OWN_NAMES; i++)
		snprintf(names[i], sizeof(names[i]), "owner%u-%d", seed, i);
	while (!atomic_load(&gStop)) {
		int n = rand_r(&seed) % OWN_NAMES;
		void* address = mapped[n];
		switch (rand_r(&seed) % 8) {
		case 0:
			if (address == NULL && Map(names[n], &address) == 0)
				mapped[n] = address;
			break;
		case 1:
			if (address != NULL && Unmap(names[n]) == 0)
				mapped[n] = NULL;
			break;
		case 2:
			if (address != NULL && munmap(address, PAGE) == 0)
				mapped[n] = NULL;
			break;
		case 3:
			if (address != NULL)
				mprotect(address, PAGE, rand_r(&seed) % 2 ? PROT_READ : PROT_READ | PROT_WRITE);
			break;
		case 4:
			if (address != NULL && madvise(address, PAGE, MADV_DOFORK) == 0)
				Wrong("MADV_DOFORK");
			break;
		case 5:
			if (address != NULL) {
				void* moved = mremap(address, PAGE, 2 * PAGE, MREMAP_MAYMOVE);
				if (moved != MAP_FAILED) {
					Wrong("mremap");
					mapped[n] = moved;
				}
			}
			break;
		default:
			if (address != NULL)
				Touch(address);
		}
	}
	return NULL;
}

// A sharer: names it shares with the other, mapped and unmapped by request only.
static void*
Sharer(void* argument)
{
	unsigned seed = (unsigned)(uintptr_t)argument;
	while (!atomic_load(&gStop)) {
		const char* name = kSharedNames[rand_r(&seed) % 3];
		void* address;
		if (rand_r(&seed) % 2 == 0)
			Unmap(name);
		else if (Map(name, &address) == 0)
			Touch(address);
	}
	return NULL;
}

// Children that map through the file they inherit, and unmap a name of the parent's.
static void*
Forker(void* argument)
{
	(void)argument;
	while (!atomic_load(&gStop)) {
		pid_t child = fork();
		if (child == 0) {
			void* address;
			if (Map("child", &address) == 0)
				Touch(address);
			_exit(Unmap(kSharedNames[0]) == 0 ? 4 : 0);
		}
		int status = 0;
		waitpid(child, &status, 0);
		if (WIFEXITED(status) && WEXITSTATUS(status) == 4)
			Wrong("a child's unmap of its parent's mapping");
		else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
			Wrong("a child's run");
	}
	return NULL;
}

static void*
Power(void* argument)
{
	(void)argument;
	struct pci_config_args config = {gCard.bus, gCard.device, gCard.function, 1,
									 (uint8)(gPM + PM_CONTROL)};
	while (!atomic_load(&gStop)) {
		config.value = 3;
		ioctl(gFd, SAA713X_IOC(DRIVER_SET_PCI_CONFIG), &config);
		config.value = 0;
		ioctl(gFd, SAA713X_IOC(DRIVER_SET_PCI_CONFIG), &config);
		usleep(2000);
	}
	return NULL;
}

// The card's record and the offset of its power-management capability.
static int
FindCard(void)
{
	struct pci_info_args info = {.index = 0, .info = &gCard};
	if (ioctl(gFd, SAA713X_IOC(DRIVER_GET_PCI_INFO), &info) != 0 || info.status != 0)
		return 0;
	struct pci_config_args config = {gCard.bus, gCard.device, gCard.function, 1,
									 CONFIG_CAPABILITIES};
	ioctl(gFd, SAA713X_IOC(DRIVER_GET_PCI_CONFIG), &config);
	for (uint32 at = config.value & 0xFC; at != 0;) {
		config.offset = at;
		config.size = 2;
		if (ioctl(gFd, SAA713X_IOC(DRIVER_GET_PCI_CONFIG), &config) != 0)
			return 0;
		if ((config.value & 0xFF) == 0x01) {
			gPM = at;
			return 1;
		}
		at = (config.value >> 8) & 0xFC;
	}
	return 0;
}

static void
Unbind(void)
{
	char path[256];
	snprintf(path, sizeof(path), "/sys/bus/pci/devices/%04x:%02x:%02x.%x/driver/unbind", 0,
			 gCard.bus, gCard.device, gCard.function);
	FILE* file = fopen(path, "w");
	if (file == NULL ||
		fprintf(file, "0000:%02x:%02x.%x", gCard.bus, gCard.device, gCard.function) < 0)
		printf("cannot unbind: %s\n", strerror(errno));
	if (file != NULL)
		fclose(file);
}

int
main(int argc, char** argv)
{
	if (argc < 2) {
		fprintf(stderr, "usage: module-threads SECONDS [unbind] [NODE]\n");
		return 2;
	}
	int seconds = atoi(argv[1]);
	int unbind = argc > 2 && strcmp(argv[2], "unbind") == 0;
	if (argc > 2 + unbind)
		gNode = argv[2 + unbind];
	setvbuf(stdout, NULL, _IOLBF, 0);
	struct sigaction action = {.sa_handler = OnFault};
	sigaction(SIGBUS, &action, NULL);
	sigaction(SIGSEGV, &action, NULL);

	gFd = open(gNode, O_RDWR);
	if (gFd < 0 || !FindCard()) {
		printf("cannot use %s: %s\n", gNode, strerror(errno));
		return 1;
	}
	pthread_t threads[OWNERS + SHARERS + 2];
	int count = 0;
	for (int i = 0; i < OWNERS; i++)
		pthread_create(&threads[count++], NULL, Owner, (void*)(uintptr_t)(i + 1));
	for (int i = 0; i < SHARERS; i++)
		pthread_create(&threads[count++], NULL, Sharer, (void*)(uintptr_t)(OWNERS + i + 1));
	pthread_create(&threads[count++], NULL, Forker, NULL);
	pthread_create(&threads[count++], NULL, Power, NULL);
	if (unbind) {
		sleep(seconds / 2);
		Unbind();
		sleep(seconds - seconds / 2);
	} else {
		sleep(seconds);
	}
	atomic_store(&gStop, 1);
	for (int i = 0; i < count; i++)
		pthread_join(threads[i], NULL);
	printf("done\n");
	return atomic_load(&gWrong);
}
