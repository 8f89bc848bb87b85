// saa713x-pcidev: serves the simulated card's SAA713x function as a PCI device of a virtual
// machine, over the socket of QEMU's proxy device.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "chip/SimCard.h"
#include "chip/SimCardSource.h"
#include "chip/SimInternal.h"
#include "pcidev/PCIFunction.h"
#include "platform/StandardStreams.h"

namespace {

const char* const kProgramName = "saa713x-pcidev";
const char* const kVersion = SAA713X_PCIDEV_VERSION;

// The descriptor on which a command started here finds its end of the socket, and the
// variable in which it finds the offset of the configuration byte that restarts the card.
const int kCommandDescriptor = 3;
const char* const kRestartVariable = "SAA713X_RESTART_BYTE";

const int kServedStatus = 0;
const int kConnectionStatus = 1;  // a message could not be served
const int kDescriptionStatus = 2; // the description cannot be served
const int kUsageStatus = 3;
const int kSignalStatusBase = 128;
const int kCannotRunStatus = 127; // the command could not be started, as a shell says it

const char* const kUsageText =
	"Usage: saa713x-pcidev --fd N\n"
	"       saa713x-pcidev -- COMMAND [ARGUMENT...]\n"
	"Serves the SAA713x function of the simulated card (the first one of the description that\n"
	"SAA713X_SIM_CARD names, or the built-in card) as a PCI device of a QEMU guest, over the\n"
	"socket of the proxy device (-device x-pci-proxy-dev,fd=N). SAA713X_SIM_TRACE names a\n"
	"trace file, written as cardtool-sim writes it, with configuration accesses as config\n"
	"lines. A 1-byte write to configuration byte 0xFC starts the card over from its\n"
	"description (a test bed writes it between programs), traced as a restart line; a\n"
	"command started here finds that byte's offset, in decimal, in SAA713X_RESTART_BYTE.\n"
	"\n"
	"  --fd N\t\tserves the connected socket on descriptor N until the other end closes it\n"
	"  -- COMMAND\truns COMMAND with the other end of a new socket on descriptor 3 and\n"
	"\t\tserves it until the command ends, though a process it started may hold\n"
	"\t\tthat end longer\n"
	"  -h, --help\tprints this text\n"
	"  --version\tprints the version\n"
	"\n"
	"Exit status: 0 when the connection ended cleanly (with a command: the command's status,\n"
	"128 + N for one ended by signal N, said in one line), 1 when a message could not be\n"
	"served (said in one line), 2 for a description that cannot be served, 3 for a usage\n"
	"error.\n";


bool
IsOption(const char* argument, const char* longForm, const char* shortForm = nullptr)
{
	return strcmp(argument, longForm) == 0 ||
		   (shortForm != nullptr && strcmp(argument, shortForm) == 0);
}


int
Usage(const char* problem)
{
	fprintf(stderr, "%s: %s\n%s", kProgramName, problem, kUsageText);
	return kUsageStatus;
}


bool
ParseDescriptor(const char* text, int* fd)
{
	char* end = nullptr;
	errno = 0;
	long value = strtol(text, &end, 10);
	if (errno != 0 || end == text || *end != '\0' || value < 0 || value > INT32_MAX)
		return false;
	*fd = static_cast<int>(value);
	return true;
}


// Serves the connection on fd with the card's function; the status of the connection.
int
Serve(SAA713xPCIFunction& function, int fd)
{
	BusLink link(fd);
	std::string error;
	if (ServeFunction(link, function, &error))
		return kServedStatus;
	fprintf(stderr, "%s: ending the connection: %s\n", kProgramName, error.c_str());
	return kConnectionStatus;
}


// The server's end of the socket of the command being served: when the command ends, the
// handler of SIGCHLD shuts its reading side, so that serving ends once the requests already
// sent are answered, though another process the command started may still hold the other end.
int sServedEnd = -1;


void
EndServingWithTheCommand(int)
{
	shutdown(sServedEnd, SHUT_RD);
}


void
WatchTheCommand(int servedEnd)
{
	sServedEnd = servedEnd;
	struct sigaction ended = {};
	ended.sa_handler = EndServingWithTheCommand;
	ended.sa_flags = SA_RESTART | SA_NOCLDSTOP;
	sigemptyset(&ended.sa_mask);
	sigaction(SIGCHLD, &ended, nullptr);
}


// Starts the command with the peer end of the socket on kCommandDescriptor.
pid_t
StartCommand(char** command, int peer)
{
	pid_t child = fork();
	if (child != 0)
		return child;
	if (peer == kCommandDescriptor)
		fcntl(peer, F_SETFD, 0);
	else if (dup2(peer, kCommandDescriptor) < 0)
		_exit(kCannotRunStatus);
	setenv(kRestartVariable, std::to_string(SAA713xPCIFunction::kRestartOffset).c_str(), 1);
	execvp(command[0], command);
	fprintf(stderr, "%s: cannot run %s (%s)\n", kProgramName, command[0], strerror(errno));
	_exit(kCannotRunStatus);
}


int
RunCommand(SAA713xPCIFunction& function, char** command)
{
	int ends[2];
	if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
		fprintf(stderr, "%s: cannot make a socket (%s)\n", kProgramName, strerror(errno));
		return kConnectionStatus;
	}
	WatchTheCommand(ends[0]);
	pid_t child = StartCommand(command, ends[1]);
	close(ends[1]);
	if (child < 0) {
		fprintf(stderr, "%s: cannot start %s (%s)\n", kProgramName, command[0], strerror(errno));
		close(ends[0]);
		return kConnectionStatus;
	}
	int status = Serve(function, ends[0]);
	int waited = 0;
	while (waitpid(child, &waited, 0) < 0 && errno == EINTR) {
	}
	if (status != kServedStatus)
		return status;
	if (!WIFSIGNALED(waited))
		return WEXITSTATUS(waited);
	// Said in a line, so that the command's death by a signal is not taken for this
	// program's own, which a caller sees as the same status.
	int number = WTERMSIG(waited);
	fprintf(stderr, "%s: the command (%s) was ended by signal %d (%s)\n", kProgramName, command[0],
			number, strsignal(number));
	return kSignalStatusBase + number;
}

} // namespace


int
main(int argc, char** argv)
{
	guard_standard_streams();
	int fd = -1;
	char** command = nullptr;
	for (int i = 1; i < argc && command == nullptr; i++) {
		if (IsOption(argv[i], "--help", "-h")) {
			fputs(kUsageText, stdout);
			return finish_standard_output(kProgramName, kServedStatus, kUsageStatus);
		}
		if (IsOption(argv[i], "--version")) {
			printf("%s %s\n", kProgramName, kVersion);
			return finish_standard_output(kProgramName, kServedStatus, kUsageStatus);
		}
		if (IsOption(argv[i], "--fd") && i + 1 < argc && ParseDescriptor(argv[i + 1], &fd))
			i++;
		else if (IsOption(argv[i], "--") && i + 1 < argc)
			command = argv + i + 1;
		else
			return Usage((std::string("unknown argument '") + argv[i] + "'").c_str());
	}
	if ((fd < 0) == (command == nullptr))
		return Usage("give either --fd N or -- COMMAND");

	SAA713xSimCardSource source;
	std::unique_ptr<SAA713xSimCard> card = source.MakeCard();
	if (card == nullptr)
		return kDescriptionStatus;
	int device = card->Chip();
	sim_pci_device served = card->PCIDevice(device);
	if (!SimIsSAA713x(served)) {
		fprintf(stderr, "%s: the card has no SAA713x function to serve\n", kProgramName);
		return kDescriptionStatus;
	}
	std::string problem =
		SAA713xPCIFunction::CheckBaseRegister(served.bar0_size, served.bar0_flags);
	if (!problem.empty()) {
		fprintf(stderr, "%s: %s\n", kProgramName, problem.c_str());
		return kDescriptionStatus;
	}

	SAA713xPCIFunction function(*card, device, source.Trace(), [&source, &card]() {
		std::unique_ptr<SAA713xSimCard> fresh = source.MakeCard();
		if (fresh != nullptr)
			card = std::move(fresh);
		return card.get();
	});
	return command != nullptr ? RunCommand(function, command) : Serve(function, fd);
}
