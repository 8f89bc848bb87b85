// Sends the kernel module's node random requests for a bounded time: random commands (the
// eight and others), random blocks, and pointers in them that are null, unreadable,
// read-only, kernel addresses, ends of pages and the node's own mappings, with maps, unmaps,
// munmaps and reads of what was granted in between: for the first half of the time from one
// thread that now and then opens the node afresh, then from three threads at once on one open
// file. The kernel's log, which the test bed checks after the case, must stay clean, and the
// card must answer afterwards.
//
// Usage: module-fuzz SECONDS [SEED [NODE]]; prints the seed and, at the end, whether the card
// still answers; exit 0 when it does.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include "kernel/DriverInterface.h"

#define PAGE 4096
#define POOL_PAGES 4
#define KEPT_MAPPINGS 16
#define THREADS 3

static const char* gNode = SAA713X_DEVICE_PATH;

// Scratch memory the kernel may be pointed at: writable pages (the last byte of the last one
// before an unmapped page), a read-only page and an unreadable one.
static uint8* gPool;
static uint8* gReadOnly;
static uint8* gNone;
static __thread void* gMapped[KEPT_MAPPINGS];
static uint32 gWindow;
static uint32 gWindowSize;

static uint32
Random(void)
{
	return (uint32)random();
}

static void*
RandomPointer(void)
{
	switch (Random() % 9) {
	case 0:
		return NULL;
	case 1:
		return gNone;
	case 2:
		return gReadOnly;
	case 3:
		return (void*)0xFFFF888000000000ull;
	case 4:
		return gPool + POOL_PAGES * PAGE - 1 - Random() % 8;
	case 5:
		return gMapped[Random() % KEPT_MAPPINGS];
	case 6:
		return (void*)(uintptr_t)(((uint64)Random() << 32) | Random());
	default:
		return gPool + Random() % (POOL_PAGES * PAGE - 64);
	}
}

// A name: one of a few, or random bytes that may run to the end of the pool.
static const char*
RandomName(void)
{
	static const char* const names[] = {"SAA713x_Registers", "a", "",
										"SAA713x_Registers_With_A_Long_Name_A"};
	if (Random() % 3 != 0)
		return names[Random() % 4];
	uint32 length = Random() % 48;
	char* name = (char*)gPool + POOL_PAGES * PAGE - length;
	for (uint32 i = 0; i < length; i++)
		name[i] = (char)(Random() % 3 == 0 ? 0 : 'A' + Random() % 26);
	return name;
}

static uint32
RandomCommand(uint32* op)
{
	*op = DRIVER_GET_PCI_INFO + Random() % 9;
	if (Random() % 8 != 0)
		return SAA713X_IOC(*op);
	*op = 0;
	uint32 size = Random() % 8 == 0 ? Random() % 64 : 24 + 8 * (Random() % 2);
	return _IOC(Random() % 4, Random() % 2 ? SAA713X_IOC_TYPE : Random() % 256, Random() % 12,
				size);
}

// A block of random bytes, with its fields made likely to pass the first checks.
static void
FillBlock(uint32 op, uint8* block)
{
	for (int i = 0; i < 64; i++)
		block[i] = (uint8)Random();
	struct pci_config_args* config = (struct pci_config_args*)block;
	struct memory_args* memory = (struct memory_args*)block;
	switch (op) {
	case DRIVER_GET_PCI_INFO:
		((struct pci_info_args*)block)->index = Random() % 3 - 1;
		((struct pci_info_args*)block)->info = RandomPointer();
		break;
	case DRIVER_GET_PCI_CONFIG:
	case DRIVER_SET_PCI_CONFIG:
		if (Random() % 2 == 0) {
			config->bus = 0;
			config->device = 2;
			config->function = 0;
			config->size = 1 << (Random() % 3);
		}
		break;
	case DRIVER_MAP_MEMORY:
	case DRIVER_UNMAP_MEMORY:
		memory->name = Random() % 8 == 0 ? RandomPointer() : RandomName();
		if (Random() % 2 == 0) {
			memory->physical_address = gWindow + (Random() % 3 - 1) * PAGE;
			memory->size = Random() % 2 ? gWindowSize : Random() % (3 * PAGE);
			memory->protection = Random() % 4;
		}
		memory->virtual_address = RandomPointer();
		break;
	default:
		memory->virtual_address = RandomPointer();
		break;
	}
}

// The node's mappings this process has, from /proc/self/maps, into gMapped.
static void
FindMappings(void)
{
	memset(gMapped, 0, sizeof(gMapped));
	FILE* maps = fopen("/proc/self/maps", "r");
	char line[512];
	int count = 0;
	while (maps != NULL && count < KEPT_MAPPINGS && fgets(line, sizeof(line), maps) != NULL) {
		if (strstr(line, gNode) != NULL && sscanf(line, "%p", &gMapped[count]) == 1)
			count++;
	}
	if (maps != NULL)
		fclose(maps);
}

static __thread sigjmp_buf gFaulted;

static void
OnFault(int signal)
{
	siglongjmp(gFaulted, signal);
}

// Reads a mapping (which a request may have removed since: a fault is taken and skipped) or,
// right after looking them up, lets one go.
static void
TouchMappings(uint32 round)
{
	if (round % 32 == 0) {
		FindMappings();
		uint32 slot = Random() % KEPT_MAPPINGS;
		if (gMapped[slot] != NULL && Random() % 2 == 0) {
			munmap(gMapped[slot], PAGE);
			gMapped[slot] = NULL;
		}
		return;
	}
	volatile uint32* window = gMapped[Random() % KEPT_MAPPINGS];
	if (window != NULL && sigsetjmp(gFaulted, 1) == 0)
		(void)*window;
}

// Lets every mapping go and opens the node afresh, as the next program gets it.
static int
Reopen(int fd)
{
	FindMappings();
	for (int i = 0; i < KEPT_MAPPINGS; i++) {
		if (gMapped[i] != NULL)
			munmap(gMapped[i], PAGE);
	}
	FindMappings();
	close(fd);
	return open(gNode, O_RDWR);
}

static int
CardAnswers(int fd)
{
	struct pci_info record;
	struct pci_info_args info = {.index = 0, .info = &record};
	if (ioctl(fd, SAA713X_IOC(DRIVER_GET_PCI_INFO), &info) != 0 || info.status != 0)
		return 0;
	gWindow = record.u.h0.base_registers[0];
	gWindowSize = record.u.h0.base_register_sizes[0];
	return record.vendor_id == 0x1131;
}

// One fuzzing thread's run: requests on fd until end, opening the node afresh now and then
// where reopen is set (one thread alone). Returns NULL, or non-NULL when the node cannot be
// opened again.
struct fuzz_run {
	int fd;
	time_t end;
	int reopen;
};

static void*
Fuzz(void* argument)
{
	struct fuzz_run* run = argument;
	for (uint32 round = 1; time(NULL) < run->end; round++) {
		uint32 op;
		uint32 command = RandomCommand(&op);
		uint8* block = gPool + Random() % (2 * PAGE);
		FillBlock(op, block);
		ioctl(run->fd, command, Random() % 16 == 0 ? RandomPointer() : block);
		TouchMappings(round);
		if (run->reopen && Random() % 512 == 0) {
			run->fd = Reopen(run->fd);
			if (run->fd < 0) {
				printf("module-fuzz: reopening %s: %s\n", gNode, strerror(errno));
				return run;
			}
		}
	}
	return NULL;
}

int
main(int argc, char** argv)
{
	if (argc < 2) {
		fprintf(stderr, "usage: module-fuzz SECONDS [SEED [NODE]]\n");
		return 2;
	}
	int seconds = atoi(argv[1]);
	unsigned seed = argc > 2 ? (unsigned)strtoul(argv[2], NULL, 0) : (unsigned)time(NULL);
	if (argc > 3)
		gNode = argv[3];
	srandom(seed);
	fprintf(stderr, "module-fuzz: seed %u\n", seed);

	gPool = mmap(NULL, (POOL_PAGES + 1) * PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
				 -1, 0);
	munmap(gPool + POOL_PAGES * PAGE, PAGE);
	gReadOnly = mmap(NULL, PAGE, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	gNone = mmap(NULL, PAGE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

	int fd = open(gNode, O_RDWR);
	if (fd < 0 || !CardAnswers(fd)) {
		printf("module-fuzz: cannot open %s: %s\n", gNode, strerror(errno));
		return 1;
	}
	struct sigaction fault = {.sa_handler = OnFault};
	sigaction(SIGSEGV, &fault, NULL);
	sigaction(SIGBUS, &fault, NULL);
	time_t now = time(NULL);
	struct fuzz_run single = {fd, now + seconds / 2, 1};
	if (Fuzz(&single) != NULL)
		return 1;
	fd = single.fd;

	struct fuzz_run shared = {fd, now + seconds, 0};
	pthread_t threads[THREADS];
	for (int i = 0; i < THREADS; i++)
		pthread_create(&threads[i], NULL, Fuzz, &shared);
	for (int i = 0; i < THREADS; i++)
		pthread_join(threads[i], NULL);

	// Back to D0, which a random write may have left otherwise.
	struct pci_config_args wake = {0, 2, 0, 1, 0x44};
	ioctl(fd, SAA713X_IOC(DRIVER_SET_PCI_CONFIG), &wake);
	int answers = CardAnswers(fd);
	printf("module-fuzz: %s\n", answers ? "the card still answers" : "the card no longer answers");
	return answers ? 0 : 1;
}
