// The request contract against the kernel module, in the guest: every row of the module's
// tables in kernel/RequestContract.md is sent to the card's node, each from a process of its
// own that opens the node and ends (so that every row starts on a card nobody holds), and the
// answer is compared with the row's. Then the safe forms: what a second opener, a direct
// mmap(2), mremap(2), fork(2), a 32-bit caller and the power requests get.
//
// Usage: module-contract [NODE]   (default /dev/video/saa713x); prints one line per check
// ("ok   NAME", or "FAIL NAME: ..."), exits 1 when one fails.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kernel/DriverInterface.h"

// Sends requests to the card's node through ioctl(2) and compares the errno and the answer with
// what is expected. main makes the pages and finds the card first, because FillValid builds its
// valid requests from them; a row then changes that request and AnswerOf reduces what came back to
// one number. The checks after the rows run in the main process, one open at a time. Check prints
// the verdicts and gathers failures in gFailed, which becomes the exit status. Since a second open
// is refused, a step that leaves a descriptor or a mapping behind makes the next OpenNode fail.
#define PAGE 4096
#define CONFIG_CAPABILITIES 0x34
#define CONFIG_COMMAND 0x04
#define COMMAND_MASTER 0x0004
#define COMMAND_INTX_DISABLE 0x0400
#define CAPABILITY_PM 0x01
#define PM_CONTROL 4
#define PM_DATA 7
#define PM_STATE_MASK 0x03

// main replaces this with the first argument. The path is more than something to open:
// NodeMappings searches for it in the process's map, and CheckOpens drops as many leading
// characters as "/dev/video/" has to get the sysfs name.
static const char* gNode = SAA713X_DEVICE_PATH;
#define kArea "SAA713x_Registers"
#define kOther "SAA713x_Other"
// The twins are 36 characters long and differ only in the last, so a comparison of the first 31
// bytes takes them for the same name.
#define kLongArea "SAA713x_Registers_With_A_Long_Name_A"
#define kLongAreaTwin "SAA713x_Registers_With_A_Long_Name_B"

// The card, as the setup finds it.
static struct pci_info gCard;
static uint8 gPM; // the power-management capability's offset
static int gFailed;

// Pages the rows point the kernel at: one that cannot be read, one that cannot be written.
static void* gNoPage;
// Stays read-only except for a moment in CheckMappings, which makes it writable to place a request
// block in it.
static void* gReadOnlyPage;
// An ordinary readable and writable page: the address in the lock, unlock and physical-address
// requests, and the target of the copies CheckMappings tries.
static uint8* gCallerPage;

// The separate declaration carries the format attribute, which GCC does not take after the
// parameter list of a definition. With it the compiler checks the arguments from the fourth on
// against the format.
static void Check(int good, const char* name, const char* format, ...)
	__attribute__((format(printf, 3, 4)));

// Prints the details only on a failure. gFailed is set and never cleared, so a later success
// cannot hide an earlier failure.
static void
Check(int good, const char* name, const char* format, ...)
{
	if (good) {
		printf("ok   %s\n", name);
		return;
	}
	va_list list;
	va_start(list, format);
	printf("FAIL %s: ", name);
	vprintf(format, list);
	printf("\n");
	va_end(list);
	gFailed = 1;
}

// An errno outside the list is written to a static buffer that the next such call overwrites. The
// errnos the rows want are all listed, so the two names in a row's line do not share that buffer.
static const char*
ErrorName(int error)
{
	static char text[16];
	switch (error) {
	case 0:
		return "granted";
	case EINVAL:
		return "EINVAL";
	case EFAULT:
		return "EFAULT";
	case ENOTTY:
		return "ENOTTY";
	case EPERM:
		return "EPERM";
	case EACCES:
		return "EACCES";
	case EEXIST:
		return "EEXIST";
	case ENOENT:
		return "ENOENT";
	case EBUSY:
		return "EBUSY";
	case EOVERFLOW:
		return "EOVERFLOW";
	case ENODEV:
		return "ENODEV";
	}
	snprintf(text, sizeof(text), "errno %d", error);
	return text;
}

// The request's errno (0 when granted).
static int
Request(int fd, uint32 op, void* block)
{
	return ioctl(fd, SAA713X_IOC(op), block) == 0 ? 0 : errno;
}

// Ends the calling process when the node cannot be opened. In a row's child that is only the
// child, whose exit status 1 tells RunRow that the row failed.
static int
OpenNode(void)
{
	int fd = open(gNode, O_RDWR);
	if (fd < 0) {
		printf("FAIL cannot open %s: %s\n", gNode, strerror(errno));
		exit(1);
	}
	return fd;
}

// One request's block, and the record GET_PCI_INFO fills.
struct request {
	union {
		struct pci_info_args info;
		struct pci_config_args config;
		struct memory_args memory;
	} block;
	struct pci_info record;
};

// Builds a request that should be granted where the operation can be, so that a row's change
// function sets only what it tests. Fields the kernel is to answer in start with values that a
// correct answer replaces.
static void
FillValid(uint32 op, struct request* r)
{
	memset(r, 0, sizeof(*r));
	// The pattern lets AnswerOf tell bytes the kernel wrote, zero included, from bytes it left
	// alone.
	memset(&r->record, 0xAA, sizeof(r->record));
	switch (op) {
	case DRIVER_GET_PCI_INFO:
		r->block.info.info = &r->record;
		// Neither 0 nor a plausible end-of-list answer: if the kernel leaves the status alone,
		// AnswerOf gives kOdd and not kNone.
		r->block.info.status = 0x55;
		break;
	case DRIVER_GET_PCI_CONFIG:
	case DRIVER_SET_PCI_CONFIG:
		r->block.config.bus = gCard.bus;
		r->block.config.device = gCard.device;
		r->block.config.function = gCard.function;
		// The valid configuration request covers the low byte of the power-management control
		// register. As a write, its value 0 selects D0, so the granted row leaves the card
		// powered.
		r->block.config.offset = gPM + PM_CONTROL;
		r->block.config.size = 1;
		r->block.config.value = 0;
		break;
	case DRIVER_MAP_MEMORY:
		r->block.memory.physical_address = gCard.u.h0.base_registers[0];
		r->block.memory.size = PAGE;
		r->block.memory.address_spec = B_ANY_KERNEL_ADDRESS;
		r->block.memory.protection = B_READ_AREA | B_WRITE_AREA;
		r->block.memory.name = kArea;
		// A non-null start value: a refused mapping must have this field cleared to NULL, or
		// AnswerOf reports kMapped where the row wants kNone.
		r->block.memory.virtual_address = (void*)1;
		break;
	case DRIVER_UNMAP_MEMORY:
		r->block.memory.name = kArea;
		break;
	// The lock, unlock and physical-address requests, and also the two request codes just outside
	// the valid range.
	default:
		r->block.memory.virtual_address = gCallerPage;
		r->block.memory.size = PAGE;
		break;
	}
}

// What the caller reads back: GET_PCI_INFO the vendor of the record filled, its padding zero
// (0: none, with the status non-zero and the record untouched; kOdd: anything else), GET_PCI_CONFIG
// the value under the row's mask, MAP_MEMORY whether an address was answered.
enum { kNone = 0, kMapped = 1, kOdd = 0xBAD };

// Reduces a finished request to one number that a row can state. It also runs after refusals: a
// GET_PCI_INFO refused with its status still at 0x55 gives kOdd, which is why the rows with an
// unusable record want kOdd.
static uint32
AnswerOf(uint32 op, const struct request* r, uint32 mask)
{
	// The range designator, a GNU extension, fills the whole array with the pattern FillValid puts
	// in the record, so one memcmp shows whether any byte was written.
	static const uint8 untouched[sizeof(struct pci_info)] = {[0 ... sizeof(struct pci_info) - 1] =
																 0xAA};
	switch (op) {
	case DRIVER_GET_PCI_INFO:
		if (r->block.info.status == 0) {
			// Every byte of the record is set: its padding as well.
			const uint8* bytes = (const uint8*)&r->record;
			// Scans from two bytes after the start of subsystem_vendor_id to the end of the
			// record. A single 0xAA left there means that the kernel did not set it, and gives
			// kOdd.
			for (size_t at = offsetof(struct pci_info, u.h0.subsystem_vendor_id) + 2;
				 at < sizeof(r->record); at++) {
				if (bytes[at] != 0)
					return kOdd;
			}
			return r->record.vendor_id;
		}
		return r->block.info.status != 0x55 && memcmp(&r->record, untouched, sizeof(untouched)) == 0
				   ? kNone
				   : kOdd;
	case DRIVER_GET_PCI_CONFIG:
		// The value is little endian: a device whose first word reads 0x71341131 holds the bytes
		// 31 11 34 71, so two bytes from offset 1 read as 0x3411.
		return r->block.config.value & mask;
	case DRIVER_MAP_MEMORY:
		return r->block.memory.virtual_address != NULL ? kMapped : kNone;
	default:
		return kNone;
	}
}

// The rows are initialised by position, so a new field belongs at the end or needs a change in all
// of them. A NULL change sends the block as FillValid left it.
struct contract_row {
	const char* label;
	uint32 op;
	void (*change)(struct request* r); // what differs from the valid request, or NULL
	const char* mappedFirst;           // a mapping made before, under this name
	int error;                         // the errno, 0: granted
	uint32 answer;                     // see AnswerOf
	uint32 mask;                       // GET_PCI_CONFIG: the bits compared (0: all)
};

// The body is a single macro argument: statements may be separated by semicolons, but a comma
// outside parentheses would split it into a further argument.
#define CHANGE(name, body)                                                                         \
	static void name(struct request* r)                                                            \
	{                                                                                              \
		body;                                                                                      \
	}

// The numbers sit on the edges of the ranges. A four-byte read at 0xFC ends exactly at 0x100, one
// at 0xFE ends at 0x102. Four bytes from PM_CONTROL cover offsets 4 to 7 and so touch PM_DATA. A
// size of 0xFFFFFFFF rounded up to pages in 32 bits becomes 0, and 0xFFFFF000 plus 0x2000 becomes
// 0x1000, so a range check in 32 bits would let both through.
CHANGE(InfoIndex1, r->block.info.index = 1)
CHANGE(InfoIndexNegative, r->block.info.index = -1)
CHANGE(InfoNoRecord, r->block.info.info = NULL)
CHANGE(InfoRecordUnwritable, r->block.info.info = gReadOnlyPage)
CHANGE(ConfigWord0, r->block.config.offset = 0; r->block.config.size = 4)
CHANGE(ConfigUnaligned, r->block.config.offset = 1; r->block.config.size = 2)
CHANGE(ConfigCommand, r->block.config.offset = CONFIG_COMMAND; r->block.config.size = 2)
CHANGE(ConfigPastTheSpace, r->block.config.offset = 0xFE; r->block.config.size = 4)
CHANGE(ConfigLastWord, r->block.config.offset = 0xFC; r->block.config.size = 4)
CHANGE(ConfigLastByte, r->block.config.offset = 0xFF)
CHANGE(ConfigThreeBytes, r->block.config.size = 3)
CHANGE(ConfigOtherDevice, r->block.config.device = (gCard.device + 1) & 0x1F)
CHANGE(ConfigOtherBus, r->block.config.bus = gCard.bus + 1)
CHANGE(ConfigWriteMaster, r->block.config.offset = CONFIG_COMMAND; r->block.config.size = 2;
	   r->block.config.value = 0x0107)
CHANGE(ConfigWriteBar, r->block.config.offset = 0x10; r->block.config.size = 4;
	   r->block.config.value = 0)
CHANGE(ConfigWritePastTheSpace, r->block.config.offset = 0xFF; r->block.config.size = 2)
CHANGE(ConfigWriteStatusByte, r->block.config.offset = gPM + PM_CONTROL + 1)
CHANGE(ConfigWriteControlWord, r->block.config.size = 2)
CHANGE(ConfigWriteControlAndData, r->block.config.size = 4)
CHANGE(ConfigWriteDataByte, r->block.config.offset = gPM + PM_DATA)
CHANGE(ConfigWriteCapability, r->block.config.offset = gPM)
CHANGE(MapRoundUp, r->block.memory.size = 0x400)
CHANGE(MapUnaligned, r->block.memory.physical_address += 0x10)
CHANGE(MapTwoPages, r->block.memory.size = 2 * PAGE)
CHANGE(MapPageBefore, r->block.memory.physical_address -= PAGE)
CHANGE(MapPageAfter, r->block.memory.physical_address += PAGE)
CHANGE(MapNothing, r->block.memory.size = 0)
CHANGE(MapNoName, r->block.memory.name = NULL)
CHANGE(MapNameUnreadable, r->block.memory.name = gNoPage)
CHANGE(MapNoAccess, r->block.memory.protection = 0)
CHANGE(MapReadOnly, r->block.memory.protection = B_READ_AREA)
CHANGE(MapOtherMemory, r->block.memory.physical_address = 0x000A0000)
CHANGE(MapNearly4GiB, r->block.memory.size = 0xFFFFFFFF)
CHANGE(MapPast4GiB, r->block.memory.physical_address = 0xFFFFF000; r->block.memory.size = 0x2000)
CHANGE(MapLongTwin, r->block.memory.name = kLongAreaTwin)
CHANGE(UnmapOther, r->block.memory.name = kOther)
CHANGE(NoName, r->block.memory.name = NULL)
CHANGE(NoSize, r->block.memory.size = 0)
CHANGE(NoAddress, r->block.memory.virtual_address = NULL)

static const struct contract_row kRows[] = {
	// Every request
	{"UnknownRequest", DRIVER_GET_PHYSICAL_ADDRESS + 1, NULL, NULL, ENOTTY, kNone, 0},
	{"RequestBelowTheCodes", DRIVER_GET_PCI_INFO - 1, NULL, NULL, ENOTTY, kNone, 0},

	// DRIVER_GET_PCI_INFO
	{"InfoOfTheCard", DRIVER_GET_PCI_INFO, NULL, NULL, 0, 0x1131, 0},
	{"InfoPastTheCard", DRIVER_GET_PCI_INFO, InfoIndex1, NULL, 0, kNone, 0},
	{"InfoAtANegativeIndex", DRIVER_GET_PCI_INFO, InfoIndexNegative, NULL, 0, kNone, 0},
	{"InfoWithoutARecord", DRIVER_GET_PCI_INFO, InfoNoRecord, NULL, EINVAL, kOdd, 0},
	{"InfoIntoAnUnwritableRecord", DRIVER_GET_PCI_INFO, InfoRecordUnwritable, NULL, EFAULT, kOdd,
	 0},

	// DRIVER_GET_PCI_CONFIG
	{"ConfigReadsLittleEndian", DRIVER_GET_PCI_CONFIG, ConfigWord0, NULL, 0, 0x71341131, 0},
	{"ConfigReadOffItsAlignment", DRIVER_GET_PCI_CONFIG, ConfigUnaligned, NULL, 0, 0x3411, 0},
	{"ConfigReadOfTheLastWord", DRIVER_GET_PCI_CONFIG, ConfigLastWord, NULL, 0, 0, 0},
	{"ConfigReadOfTheLastByte", DRIVER_GET_PCI_CONFIG, ConfigLastByte, NULL, 0, 0, 0},
	{"ConfigReadPastTheSpace", DRIVER_GET_PCI_CONFIG, ConfigPastTheSpace, NULL, EINVAL, 0, 0},
	{"ConfigReadOfThreeBytes", DRIVER_GET_PCI_CONFIG, ConfigThreeBytes, NULL, EINVAL, 0, 0},
	{"ConfigReadWhereNoCardIs", DRIVER_GET_PCI_CONFIG, ConfigOtherDevice, NULL, EINVAL, 0, 0},
	{"ConfigReadOnAnotherBus", DRIVER_GET_PCI_CONFIG, ConfigOtherBus, NULL, EINVAL, 0, 0},
	// Bus mastering is off and the interrupt masked from the binding on.
	{"CommandWordMasterOffInterruptMasked", DRIVER_GET_PCI_CONFIG, ConfigCommand, NULL, 0,
	 COMMAND_INTX_DISABLE, COMMAND_MASTER | COMMAND_INTX_DISABLE},

	// DRIVER_SET_PCI_CONFIG: the power-management control/status bytes only
	{"ConfigWriteOfThePowerState", DRIVER_SET_PCI_CONFIG, NULL, NULL, 0, kNone, 0},
	{"ConfigWriteOfTheControlWord", DRIVER_SET_PCI_CONFIG, ConfigWriteControlWord, NULL, 0, kNone,
	 0},
	{"ConfigWriteOfTheStatusByte", DRIVER_SET_PCI_CONFIG, ConfigWriteStatusByte, NULL, 0, kNone, 0},
	{"ConfigWriteOfTheCommandWord", DRIVER_SET_PCI_CONFIG, ConfigWriteMaster, NULL, EPERM, kNone,
	 0},
	{"ConfigWriteOfABaseRegister", DRIVER_SET_PCI_CONFIG, ConfigWriteBar, NULL, EPERM, kNone, 0},
	{"ConfigWriteOfTheLastByte", DRIVER_SET_PCI_CONFIG, ConfigLastByte, NULL, EPERM, kNone, 0},
	{"ConfigWriteOfThePMDataByte", DRIVER_SET_PCI_CONFIG, ConfigWriteDataByte, NULL, EPERM, kNone,
	 0},
	{"ConfigWriteIntoThePMDataByte", DRIVER_SET_PCI_CONFIG, ConfigWriteControlAndData, NULL, EPERM,
	 kNone, 0},
	{"ConfigWriteOfThePMCapability", DRIVER_SET_PCI_CONFIG, ConfigWriteCapability, NULL, EPERM,
	 kNone, 0},
	{"ConfigWritePastTheSpace", DRIVER_SET_PCI_CONFIG, ConfigWritePastTheSpace, NULL, EINVAL, kNone,
	 0},
	{"ConfigWriteOfThreeBytes", DRIVER_SET_PCI_CONFIG, ConfigThreeBytes, NULL, EINVAL, kNone, 0},
	{"ConfigWriteWhereNoCardIs", DRIVER_SET_PCI_CONFIG, ConfigOtherBus, NULL, EINVAL, kNone, 0},

	// DRIVER_MAP_MEMORY
	{"MapTheWindowsPage", DRIVER_MAP_MEMORY, NULL, NULL, 0, kMapped, 0},
	{"MapRoundsTheSizeUp", DRIVER_MAP_MEMORY, MapRoundUp, NULL, 0, kMapped, 0},
	{"MapReadOnly", DRIVER_MAP_MEMORY, MapReadOnly, NULL, 0, kMapped, 0},
	{"MapUnaligned", DRIVER_MAP_MEMORY, MapUnaligned, NULL, EINVAL, kNone, 0},
	{"MapPastTheWindowsPage", DRIVER_MAP_MEMORY, MapTwoPages, NULL, EINVAL, kNone, 0},
	{"MapThePageBefore", DRIVER_MAP_MEMORY, MapPageBefore, NULL, EINVAL, kNone, 0},
	{"MapThePageAfter", DRIVER_MAP_MEMORY, MapPageAfter, NULL, EINVAL, kNone, 0},
	{"MapOtherMemory", DRIVER_MAP_MEMORY, MapOtherMemory, NULL, EINVAL, kNone, 0},
	{"MapNearly4GiB", DRIVER_MAP_MEMORY, MapNearly4GiB, NULL, EINVAL, kNone, 0},
	{"MapARangeThatWrapsAt4GiB", DRIVER_MAP_MEMORY, MapPast4GiB, NULL, EINVAL, kNone, 0},
	{"MapNothing", DRIVER_MAP_MEMORY, MapNothing, NULL, EINVAL, kNone, 0},
	{"MapWithoutAName", DRIVER_MAP_MEMORY, MapNoName, NULL, EINVAL, kNone, 0},
	{"MapWithAnUnreadableName", DRIVER_MAP_MEMORY, MapNameUnreadable, NULL, EFAULT, kNone, 0},
	{"MapWithoutAccess", DRIVER_MAP_MEMORY, MapNoAccess, NULL, EINVAL, kNone, 0},
	{"MapANameInUse", DRIVER_MAP_MEMORY, NULL, kArea, EEXIST, kNone, 0},
	{"MapANameSharingTheFirst31Bytes", DRIVER_MAP_MEMORY, MapLongTwin, kLongArea, EEXIST, kNone, 0},
	{"MapOneRangeUnderTwoNames", DRIVER_MAP_MEMORY, NULL, kOther, 0, kMapped, 0},

	// DRIVER_UNMAP_MEMORY
	{"UnmapAMapping", DRIVER_UNMAP_MEMORY, NULL, kArea, 0, kNone, 0},
	{"UnmapOnTheFirst31Bytes", DRIVER_UNMAP_MEMORY, MapLongTwin, kLongArea, 0, kNone, 0},
	{"UnmapAnUnknownName", DRIVER_UNMAP_MEMORY, UnmapOther, kArea, ENOENT, kNone, 0},
	{"UnmapWithoutAName", DRIVER_UNMAP_MEMORY, NoName, kArea, EINVAL, kNone, 0},
	{"UnmapWithAnUnreadableName", DRIVER_UNMAP_MEMORY, MapNameUnreadable, "SAA713x_Registers",
	 EFAULT, kNone, 0},

	// DRIVER_LOCK_MEMORY, DRIVER_UNLOCK_MEMORY, DRIVER_GET_PHYSICAL_ADDRESS: no DMA
	{"LockACallersPage", DRIVER_LOCK_MEMORY, NULL, NULL, EPERM, kNone, 0},
	{"LockNothing", DRIVER_LOCK_MEMORY, NoSize, NULL, EINVAL, kNone, 0},
	{"LockNoAddress", DRIVER_LOCK_MEMORY, NoAddress, NULL, EINVAL, kNone, 0},
	{"UnlockACallersPage", DRIVER_UNLOCK_MEMORY, NULL, NULL, EPERM, kNone, 0},
	{"UnlockNothing", DRIVER_UNLOCK_MEMORY, NoSize, NULL, EINVAL, kNone, 0},
	{"UnlockNoAddress", DRIVER_UNLOCK_MEMORY, NoAddress, NULL, EINVAL, kNone, 0},
	{"PhysicalAddressOfACallersPage", DRIVER_GET_PHYSICAL_ADDRESS, NULL, NULL, EPERM, kNone, 0},
	{"PhysicalAddressOfNoAddress", DRIVER_GET_PHYSICAL_ADDRESS, NoAddress, NULL, EINVAL, kNone, 0},
};

// Stores the block's address field whatever the result. Callers that test only for NULL rely on a
// refusal clearing that field, which the refused rows of DRIVER_MAP_MEMORY check.
static int
MapNamed(int fd, const char* name, void** address)
{
	struct request r;
	FillValid(DRIVER_MAP_MEMORY, &r);
	r.block.memory.name = name;
	int error = Request(fd, DRIVER_MAP_MEMORY, &r.block);
	if (address != NULL)
		*address = r.block.memory.virtual_address;
	return error;
}

// Also serves as a probe: ENOENT tells CheckMappings that a name is no longer taken.
static int
UnmapNamed(int fd, const char* name)
{
	struct request r;
	FillValid(DRIVER_UNMAP_MEMORY, &r);
	r.block.memory.name = name;
	return Request(fd, DRIVER_UNMAP_MEMORY, &r.block);
}

// Runs a row in a process of its own; its line is the result.
static void
RunRow(const struct contract_row* row)
{
	// Text still buffered at the fork would be in both processes and be printed twice, since the
	// child leaves through exit, which flushes.
	fflush(stdout);
	pid_t child = fork();
	if (child == 0) {
		int fd = OpenNode();
		// The row's request goes through the same descriptor, so this mapping is still there when
		// the name is tried again or unmapped.
		if (row->mappedFirst != NULL && MapNamed(fd, row->mappedFirst, NULL) != 0) {
			printf("FAIL %s: the first mapping is refused\n", row->label);
			exit(1);
		}
		struct request r;
		FillValid(row->op, &r);
		if (row->change != NULL)
			row->change(&r);
		int error = Request(fd, row->op, &r.block);
		// A row's mask of 0 means all bits. The command word row has the mask 0x0404 and wants
		// 0x0400: interrupt disable set, bus master clear, other bits ignored.
		uint32 answer = AnswerOf(row->op, &r, row->mask != 0 ? row->mask : ~0u);
		// A granted mapping reads: a fault ends the row's process, which fails it.
		if (row->op == DRIVER_MAP_MEMORY && error == 0 && answer == kMapped)
			(void)*(volatile uint32*)r.block.memory.virtual_address;
		int good = error == row->error && answer == row->answer;
		Check(good, row->label, "%s (want %s), answer 0x%X (want 0x%X)", ErrorName(error),
			  ErrorName(row->error), answer, row->answer);
		// The parent does not see the child's gFailed, so it travels as the exit status. Neither
		// the descriptor nor the mappings are released by hand; the end of the process does that.
		exit(gFailed);
	}
	int status = 0;
	// Waiting also keeps the rows apart: the next child can open the node only when this one has
	// let the card go.
	waitpid(child, &status, 0);
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
		// A child killed by a signal never reached Check, so its line is printed here. A child
		// that exited with an error has already printed its own.
		if (!WIFEXITED(status))
			printf("FAIL %s: the row's process ended with signal %d\n", row->label,
				   WTERMSIG(status));
		gFailed = 1;
	}
}

// #pragma mark - Setup


// The card's record and its power-management capability.
static void
FindCard(void)
{
	int fd = OpenNode();
	struct request r;
	FillValid(DRIVER_GET_PCI_INFO, &r);
	if (Request(fd, DRIVER_GET_PCI_INFO, &r.block) != 0 || r.block.info.status != 0) {
		printf("FAIL the node lists no card\n");
		exit(1);
	}
	gCard = r.record;
	// The initialiser follows the field order bus, device, function, size, offset: this reads the
	// one byte at 0x34 that points to the first capability.
	struct pci_config_args config = {gCard.bus, gCard.device, gCard.function, 1,
									 CONFIG_CAPABILITIES};
	Request(fd, DRIVER_GET_PCI_CONFIG, &config);
	// Follows the capability list. A word read at an entry holds the capability's id in its low
	// byte and the next entry's offset in its high byte: 0x5005 is id 0x05 with the next entry at
	// 0x50. The mask 0xFC drops the two low bits, which are not part of the offset, and offset 0
	// ends the list.
	for (uint32 at = config.value & 0xFC; at != 0;) {
		config.offset = at;
		config.size = 2;
		Request(fd, DRIVER_GET_PCI_CONFIG, &config);
		if ((config.value & 0xFF) == CAPABILITY_PM) {
			gPM = at;
			break;
		}
		at = (config.value >> 8) & 0xFC;
	}
	// The rows' children open the node themselves, which they could not do while this descriptor
	// is open.
	close(fd);
	// Offset 0 is in the configuration header and cannot hold a capability, so it can stand for
	// none found.
	if (gPM == 0) {
		printf("FAIL the card has no power-management capability\n");
		exit(1);
	}
}

// Private anonymous pages are inherited across fork at the same addresses, so the rows' children
// can use pages made once here.
static void
MakePages(void)
{
	gNoPage = mmap(NULL, PAGE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	gReadOnlyPage = mmap(NULL, PAGE, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	gCallerPage = mmap(NULL, PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

// #pragma mark - Safe forms


static sigjmp_buf gFaultJump;

// Jumps out because a plain return would run the faulting read again. The signal number becomes
// the value sigsetjmp returns in ReadWord.
static void
OnFault(int signal)
{
	siglongjmp(gFaultJump, signal);
}

// Reads the word at address: 0 when it answers (the word in *value), else the signal that the
// read got.
static int
ReadWord(const volatile uint32* address, uint32* value)
{
	struct sigaction action = {.sa_handler = OnFault}, bus, segv;
	sigaction(SIGBUS, &action, &bus);
	sigaction(SIGSEGV, &action, &segv);
	// The 1 saves the signal mask. The signal is blocked while its handler runs, and without
	// restoring the mask the next fault of that kind would kill the process.
	int signal = sigsetjmp(gFaultJump, 1);
	if (signal == 0)
		*value = *address;
	// Reached both after a good read and after a jump, so a fault outside this function has its
	// earlier effect again. After a fault *value keeps its old content.
	sigaction(SIGBUS, &bus, NULL);
	sigaction(SIGSEGV, &segv, NULL);
	return signal;
}

// The mappings of the node this process has, from /proc/self/maps.
static int
NodeMappings(void)
{
	// A mapped file's path stands at the end of its line, so the lines that contain gNode are
	// counted. The count is 0 if the map cannot be opened.
	FILE* maps = fopen("/proc/self/maps", "r");
	char line[512];
	int count = 0;
	while (maps != NULL && fgets(line, sizeof(line), maps) != NULL)
		count += strstr(line, gNode) != NULL;
	if (maps != NULL)
		fclose(maps);
	return count;
}

// A refused read gives all ones. For the command word that includes the bus master bit, so the
// checks in CheckPower, which want it clear, fail.
static uint32
ReadConfig(int fd, uint8 offset, uint8 size)
{
	struct pci_config_args config = {gCard.bus, gCard.device, gCard.function, size, offset};
	if (Request(fd, DRIVER_GET_PCI_CONFIG, &config) != 0)
		return 0xFFFFFFFF;
	return config.value;
}

// Writes one byte only, which keeps the status byte behind it out of the request. State 0 is D0
// and 3 is D3hot.
static int
SetPowerState(int fd, uint8 state)
{
	struct pci_config_args config = {gCard.bus, gCard.device, gCard.function, 1,
									 (uint8)(gPM + PM_CONTROL)};
	config.value = state;
	return Request(fd, DRIVER_SET_PCI_CONFIG, &config);
}

static void
CheckOpens(void)
{
	int fd = OpenNode();
	int second = open(gNode, O_RDWR);
	Check(second < 0 && errno == EBUSY, "ASecondOpenIsBusy", "open gave %d, %s", second,
		  strerror(errno));
	if (second >= 0)
		close(second);

	char path[256], text[32] = "";
	// For the node /dev/video/saa713x this gives /sys/class/misc/saa713x/holder.
	snprintf(path, sizeof(path), "/sys/class/misc/%s/holder", gNode + strlen("/dev/video/"));
	FILE* holder = fopen(path, "r");
	if (holder != NULL) {
		if (fgets(text, sizeof(text), holder) == NULL)
			text[0] = '\0';
		fclose(holder);
	}
	// With no file or an empty one text stays empty and atoi gives 0, which is not this process's
	// id.
	Check(atoi(text) == getpid(), "TheHolderIsThisProcess", "holder says '%s', pid %d", text,
		  getpid());
	close(fd);

	holder = fopen(path, "r");
	// -1 marks a file that cannot be opened, so the check passes only if the file is there and
	// empty.
	int length = holder != NULL ? (int)fread(text, 1, sizeof(text), holder) : -1;
	if (holder != NULL)
		fclose(holder);
	Check(length == 0, "NoHolderOnceClosed", "holder holds %d bytes", length);

	// Tried after the close, so that a refusal comes from the access mode and not from a card in
	// use.
	int readOnly = open(gNode, O_RDONLY);
	Check(readOnly < 0 && errno == EACCES, "AReadOnlyOpenIsRefused", "open gave %d, %s", readOnly,
		  strerror(errno));
	if (readOnly >= 0)
		close(readOnly);
}

// The steps build on each other: the first mapping is tried in several ways, a second joins it
// under kOther, and both must outlive the descriptor for the last two checks.
static void
CheckMappings(void)
{
	int fd = OpenNode();
	void* direct = mmap(NULL, PAGE, PROT_READ, MAP_SHARED, fd, 0);
	Check(direct == MAP_FAILED && errno == EPERM, "ADirectMmapIsRefused", "mmap gave %p, %s",
		  direct, strerror(errno));

	void* address = NULL;
	MapNamed(fd, kArea, &address);
	volatile uint32* window = address;
	uint32 before = window != NULL ? window[0] : 0;

	// Reserves an address for the forced move, so that a move that is granted by mistake replaces
	// this page and nothing else in the process.
	void* target = mmap(NULL, PAGE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	void* moved = mremap(address, PAGE, PAGE, MREMAP_MAYMOVE | MREMAP_FIXED, target);
	Check(moved == MAP_FAILED, "AMoveIsRefused", "mremap gave %p", moved);
	void* grown = mremap(address, PAGE, 2 * PAGE, MREMAP_MAYMOVE);
	Check(grown == MAP_FAILED, "GrowingIsRefused", "mremap gave %p", grown);
	// MADV_DOFORK would make the mapping inheritable again, which the child check below depends on
	// not happening.
	Check(madvise(address, PAGE, MADV_DOFORK) != 0, "ForkCopiesCannotBeAskedFor",
		  "madvise(MADV_DOFORK) was granted");
	Check(window[0] == before, "TheMappingStaysWhereItWas", "the window reads 0x%X, was 0x%X",
		  window[0], before);

	fflush(stdout);
	pid_t child = fork();
	if (child == 0) {
		(void)window[0];
		// Reached only if the read works, and then status 0 fails the check. _exit leaves the
		// copied stdio buffers alone.
		_exit(0);
	}
	int status = 0;
	waitpid(child, &status, 0);
	Check(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV, "AChildHasNoMapping",
		  "the child's read ended with status 0x%X", status);

	// A granted mapping whose answer cannot be written is undone.
	struct memory_args* readOnlyBlock = gReadOnlyPage;
	// The block is written while the page is writable and the page is then locked again: the
	// kernel can read the request but not store the address it mapped.
	mprotect(gReadOnlyPage, PAGE, PROT_READ | PROT_WRITE);
	struct request r;
	FillValid(DRIVER_MAP_MEMORY, &r);
	r.block.memory.name = kOther;
	*readOnlyBlock = r.block.memory;
	mprotect(gReadOnlyPage, PAGE, PROT_READ);
	int mappings = NodeMappings();
	int error = Request(fd, DRIVER_MAP_MEMORY, readOnlyBlock);
	void* other = NULL;
	// The order of the conditions matters: the mappings are counted before MapNamed adds one. That
	// MapNamed succeeds shows that kOther was not left taken, and its mapping is kept for the
	// checks after the close.
	Check(error == EFAULT && NodeMappings() == mappings && MapNamed(fd, kOther, &other) == 0,
		  "AnUnwritableAnswerUndoesTheMapping", "%s, %d mappings (had %d)", ErrorName(error),
		  NodeMappings(), mappings);

	// The kernel takes no page of the window for its own I/O (pinning it for a pipe, reading it
	// for another process or through /proc/PID/mem); a plain copy from it works.
	int pipes[2] = {-1, -1};
	struct iovec local = {gCallerPage, 4}, remote = {(void*)window, 4};
	errno = 0;
	// -2 stands for a pipe that could not be made, apart from the -1 of a refused call. errno is
	// cleared before and saved after, since later calls may change it.
	long spliced = pipe(pipes) == 0 ? vmsplice(pipes[1], &remote, 1, 0) : -2;
	int spliceError = errno;
	errno = 0;
	long remoteRead = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
	int remoteError = errno;
	int mem = open("/proc/self/mem", O_RDONLY);
	errno = 0;
	// In /proc/self/mem the file offset is the virtual address to read.
	long memRead = pread(mem, gCallerPage, 4, (off_t)(uintptr_t)window);
	int memError = errno;
	close(mem);
	// Four bytes fit into the empty pipe, so the write does not block although nobody reads; the
	// read end is closed only afterwards.
	long copied = pipes[1] >= 0 ? write(pipes[1], (const void*)window, 4) : -2;
	close(pipes[0]);
	close(pipes[1]);
	Check(spliced == -1 && spliceError == EFAULT && remoteRead == -1 && remoteError == EFAULT &&
			  memRead == -1 && memError == EIO && copied == 4,
		  "TheWindowIsNeverPinned",
		  "vmsplice %ld (%s), process_vm_readv %ld (%s), /proc/self/mem %ld (%s), write %ld",
		  spliced, strerror(spliceError), remoteRead, strerror(remoteError), memRead,
		  strerror(memError), copied);

	// munmap(2) of a mapping frees its name.
	munmap(address, PAGE);
	// The first call must not find the name any more, the second takes it again and gives address
	// a new mapping, which the checks after the close need.
	Check(UnmapNamed(fd, kArea) == ENOENT && MapNamed(fd, kArea, &address) == 0,
		  "MunmapFreesTheName", "the name stays taken");

	// The last mapping, not the last close, lets the card go.
	close(fd);
	int again = open(gNode, O_RDWR);
	Check(again < 0 && errno == EBUSY, "AMappingHoldsTheCardPastClose", "open gave %d", again);
	if (again >= 0)
		close(again);
	// Both mappings have to go before the open can succeed: the one under kArea and the one under
	// kOther.
	munmap(address, PAGE);
	munmap(other, PAGE);
	again = open(gNode, O_RDWR);
	Check(again >= 0 && NodeMappings() == 0, "TheLastMappingLetsTheCardGo",
		  "open gave %d (%s), %d mappings left", again, strerror(errno), NodeMappings());
	if (again >= 0)
		close(again);
}

// Outside D0 the card does not decode its window: the mapping, read once before, faults
// (SIGBUS) until the card is back in D0.
static void
CheckPower(void)
{
	int fd = OpenNode();
	uint8 control = gPM + PM_CONTROL;
	void* address = NULL;
	MapNamed(fd, kArea, &address);
	uint32 word = 0;
	// -1 stands for no mapping. It is neither 0 nor a signal number, so it fails the checks for an
	// answer and for SIGBUS alike.
	int signal = address != NULL ? ReadWord(address, &word) : -1;
	Check(signal == 0, "TheWindowAnswersInD0", "the read got %d", signal);

	int error = SetPowerState(fd, 3);
	uint32 state = ReadConfig(fd, control, 1) & PM_STATE_MASK;
	uint32 command = ReadConfig(fd, CONFIG_COMMAND, 2);
	Check(error == 0 && state == 3 && (command & COMMAND_MASTER) == 0, "TheCardGoesToD3hot",
		  "%s, state %u, command 0x%04X", ErrorName(error), state, command);
	// The same mapping is read as before, without a new request, so the access must have been
	// withdrawn from a page already in use.
	signal = address != NULL ? ReadWord(address, &word) : -1;
	Check(signal == SIGBUS, "TheWindowFaultsInD3hot", "the read got %d, word 0x%X", signal, word);

	error = SetPowerState(fd, 0);
	state = ReadConfig(fd, control, 1) & PM_STATE_MASK;
	command = ReadConfig(fd, CONFIG_COMMAND, 2);
	// A PCI function may lose its configuration on the way from D3hot to D0, so the command word
	// is read again here and the base register further down.
	Check(error == 0 && state == 0 && (command & COMMAND_MASTER) == 0 &&
			  (command & COMMAND_INTX_DISABLE) != 0,
		  "TheCardComesBackToD0Quiet", "%s, state %u, command 0x%04X", ErrorName(error), state,
		  command);
	signal = address != NULL ? ReadWord(address, &word) : -1;
	Check(signal == 0, "TheWindowAnswersBackInD0", "the read got %d", signal);
	// Closing alone would not free the card while the window is mapped, and the next check has to
	// open it.
	UnmapNamed(fd, kArea);
	uint32 bar = ReadConfig(fd, 0x10, 4);
	// The low four bits of a memory base register are flags: 0xFEB00008 stands for the address
	// 0xFEB00000.
	Check((bar & ~0xFu) == gCard.u.h0.base_registers[0], "TheWindowIsKept",
		  "base register 0 reads 0x%X", bar);
	close(fd);
}

// Each request's block at an address the kernel cannot read: null, and an unreadable page.
static void
CheckUnreadableBlocks(void)
{
	int fd = OpenNode();
	// Relies on the request codes being consecutive. The block is unreadable for each of them, so
	// EFAULT is wanted even where a readable block gets EPERM.
	for (uint32 op = DRIVER_GET_PCI_INFO; op <= DRIVER_GET_PHYSICAL_ADDRESS; op++) {
		char name[48];
		snprintf(name, sizeof(name), "AnUnreadableBlockIsRefused(%u)", op);
		int null = Request(fd, op, NULL);
		int unreadable = Request(fd, op, gNoPage);
		Check(null == EFAULT && unreadable == EFAULT, name, "null: %s, unreadable: %s",
			  ErrorName(null), ErrorName(unreadable));
	}
	close(fd);
}

// A 32-bit caller's ioctl (int 0x80 from this process, with its 24-byte blocks).
static void
Check32BitCaller(void)
{
	int fd = OpenNode();
	// MAP_32BIT puts the block in the low 2 GiB, so its address survives the cast to the 32-bit
	// register.
	struct pci_info_args* block =
		mmap(NULL, PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
	// An ioctl number contains the block's size, so blocks of 24 bytes give other numbers than a
	// native caller's larger ones. The middle entry is the number Request sends, which must be
	// refused on this path too.
	uint32 commands[] = {
		_IOC(_IOC_READ | _IOC_WRITE, SAA713X_IOC_TYPE, 0, 24),
		SAA713X_IOC(DRIVER_GET_PCI_CONFIG),
		_IOC(_IOC_READ | _IOC_WRITE, SAA713X_IOC_TYPE, 3, 24),
	};
	for (unsigned i = 0; i < sizeof(commands) / sizeof(commands[0]); i++) {
		long result;
		// Number 54 is ioctl in the 32-bit system call table. The result arrives as a negative
		// errno in the register, with errno itself untouched, hence the comparison with -ENOTTY.
		// This entry need not preserve r8 to r11, so they are listed as overwritten.
		asm volatile("int $0x80"
					 : "=a"(result)
					 : "a"(54), "b"(fd), "c"(commands[i]), "d"((uint32)(uintptr_t)block)
					 : "memory", "r8", "r9", "r10", "r11");
		char name[48];
		snprintf(name, sizeof(name), "A32BitCallerIsRefused(%u)", i);
		Check(result == -ENOTTY, name, "the ioctl gave %ld", result);
	}
	close(fd);
}

int
main(int argc, char** argv)
{
	if (argc > 1)
		gNode = argv[1];
	// Line buffering, set before any output, gets each finished line out even if the process is
	// killed later or its output goes to a pipe.
	setvbuf(stdout, NULL, _IOLBF, 0);
	MakePages();
	FindCard();
	// The rows run while the main process has the node closed, since their children open it.
	for (unsigned i = 0; i < sizeof(kRows) / sizeof(kRows[0]); i++)
		RunRow(&kRows[i]);
	CheckUnreadableBlocks();
	CheckOpens();
	CheckMappings();
	CheckPower();
	Check32BitCaller();
	return gFailed;
}
