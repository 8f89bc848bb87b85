// Holds the card through the kernel module's node for the guest's cases, as a program driving
// it would: opens the node, maps the register window and reads it.
//
// Usage: module-hold once|hold|keep|read [NODE]
//   once  reads the window once, then unmaps and closes; exit 0
//   hold  prints "held", then reads the window every 10 ms until SIGTERM, when it prints how
//         the reads went ("unharmed" when every one answered) and exits 0
//   keep  prints "held", then waits for SIGTERM without touching the window, when it asks for
//         the card's record and unmaps the window, prints what each request got, and exits 0
//   read  prints "reading", then reads the window without pause; a SIGBUS prints "SIGBUS on
//         the window" and ends the program with that signal
// A failing open prints "open: ERROR" and, where the node names one, the process holding the
// card; exit 1.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "kernel/DriverInterface.h"

static const char* gNode = SAA713X_DEVICE_PATH;
static volatile sig_atomic_t gStop;

static void
OnTerm(int signal)
{
	(void)signal;
	gStop = 1;
}

static void
OnBus(int signal)
{
	static const char text[] = "SIGBUS on the window\n";
	if (write(STDOUT_FILENO, text, sizeof(text) - 1) < 0)
		_exit(2);
	struct sigaction action = {.sa_handler = SIG_DFL};
	sigaction(signal, &action, NULL);
	raise(signal);
}

// The process the node's holder attribute names, or an empty text.
static void
ReadHolder(char* text, size_t size)
{
	char path[256];
	snprintf(path, sizeof(path), "/sys/class/misc/%s/holder", strrchr(gNode, '/') + 1);
	text[0] = '\0';
	FILE* file = fopen(path, "r");
	if (file == NULL)
		return;
	if (fgets(text, (int)size, file) == NULL)
		text[0] = '\0';
	text[strcspn(text, "\n")] = '\0';
	fclose(file);
}

// Opens the node and maps the card's window; exits 1 when it cannot.
static volatile uint32*
MapWindow(int* fd)
{
	*fd = open(gNode, O_RDWR);
	if (*fd < 0) {
		int error = errno;
		char holder[32];
		ReadHolder(holder, sizeof(holder));
		if (holder[0] != '\0')
			printf("open: %s (held by process %s)\n", strerror(error), holder);
		else
			printf("open: %s\n", strerror(error));
		exit(1);
	}

	struct pci_info record;
	struct pci_info_args info = {.index = 0, .info = &record};
	if (ioctl(*fd, SAA713X_IOC(DRIVER_GET_PCI_INFO), &info) != 0 || info.status != 0) {
		printf("GET_PCI_INFO: %s\n", strerror(errno));
		exit(1);
	}
	struct memory_args map = {
		.name = "SAA713x_Registers",
		.physical_address = record.u.h0.base_registers[0],
		.size = record.u.h0.base_register_sizes[0],
		.address_spec = B_ANY_KERNEL_ADDRESS,
		.protection = B_READ_AREA | B_WRITE_AREA,
	};
	if (ioctl(*fd, SAA713X_IOC(DRIVER_MAP_MEMORY), &map) != 0) {
		printf("MAP_MEMORY: %s\n", strerror(errno));
		exit(1);
	}
	return map.virtual_address;
}

int
main(int argc, char** argv)
{
	if (argc < 2) {
		fprintf(stderr, "usage: module-hold once|hold|keep|read [NODE]\n");
		return 2;
	}
	if (argc > 2)
		gNode = argv[2];
	setvbuf(stdout, NULL, _IONBF, 0);
	const char* mode = argv[1];
	struct sigaction term = {.sa_handler = OnTerm};
	sigaction(SIGTERM, &term, NULL);
	struct sigaction bus = {.sa_handler = OnBus};
	sigaction(SIGBUS, &bus, NULL);

	int fd;
	volatile uint32* window = MapWindow(&fd);
	uint32 first = window[0];
	if (strcmp(mode, "once") == 0) {
		struct memory_args unmap = {.name = "SAA713x_Registers"};
		int result = ioctl(fd, SAA713X_IOC(DRIVER_UNMAP_MEMORY), &unmap);
		close(fd);
		return result == 0 ? 0 : 1;
	}
	if (strcmp(mode, "read") == 0) {
		printf("reading\n");
		for (;;)
			(void)window[0];
	}

	if (strcmp(mode, "keep") == 0) {
		// SIGTERM is let in only while waiting for it, so that none comes unseen.
		sigset_t term, others;
		sigemptyset(&term);
		sigaddset(&term, SIGTERM);
		sigprocmask(SIG_BLOCK, &term, &others);
		printf("held\n");
		while (!gStop)
			sigsuspend(&others);
		struct pci_info record;
		struct pci_info_args info = {.index = 0, .info = &record};
		int result = ioctl(fd, SAA713X_IOC(DRIVER_GET_PCI_INFO), &info);
		printf("GET_PCI_INFO: %s\n", result == 0 ? "granted" : strerror(errno));
		struct memory_args unmap = {.name = "SAA713x_Registers"};
		result = ioctl(fd, SAA713X_IOC(DRIVER_UNMAP_MEMORY), &unmap);
		printf("UNMAP_MEMORY: %s\n", result == 0 ? "granted" : strerror(errno));
		return 0;
	}
	printf("held\n");
	long reads = 0, changed = 0;
	while (!gStop) {
		changed += window[0] != first;
		reads++;
		usleep(10000);
	}
	if (changed == 0)
		printf("released, unharmed: every read of the window answered alike\n");
	else
		printf("released: %ld of %ld reads of the window differed\n", changed, reads);
	return 0;
}
