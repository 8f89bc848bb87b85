// saa713x-list: lists the SAA713x cards on the PCI bus and whether each one can be used.
#include <cstdio>
#include <cstring>

#include "list/CardList.h"
#include "platform/StandardStreams.h"

namespace {

// Reads the arguments, runs a CardList on its default system paths and makes its result the exit
// status. Paths that print to standard output return through finish_standard_output, which is
// handed kNoListStatus, a value apart from the 0 to 2 that Run returns.
const char* const kProgramName = "saa713x-list";

// Neither a usage error nor lost output may look like an answer about the cards.
const int kNoListStatus = 3;

const char* const kUsageText =
	"Usage: saa713x-list [-q | -m]\n"
	"Lists the SAA7130/7133/7134/7135 cards on the PCI bus, whether each one can be used and\n"
	"what stands in the way, and which card cardtool drives. It only reads.\n"
	"\n"
	"  -q, --quiet             prints only the addresses of the usable cards\n"
	"  -m, --machine-readable  prints a record of \"Field:<TAB>value\" lines for each device\n"
	"  -h, --help              prints this text\n"
	"      --version           prints the program's version\n"
	"\n"
	"Exit status: 0 when a card can be used, 1 when there is no supported card, 2 when\n"
	"there are cards but none can be used, 3 for an unknown argument or lost output.\n";


bool
IsOption(const char* argument, const char* longForm, const char* shortForm)
{
	// Only whole arguments match, so short options cannot be joined: "-qm" is unknown.
	return strcmp(argument, longForm) == 0 || strcmp(argument, shortForm) == 0;
}

} // namespace


int
main(int argc, char** argv)
{
	guard_standard_streams();
	list_form form = LIST_HUMAN;
	// Arguments take effect from left to right: the last form given wins, and "--help" before an
	// unknown argument still prints the help, while after it the error comes first.
	for (int i = 1; i < argc; i++) {
		if (IsOption(argv[i], "--help", "-h")) {
			fputs(kUsageText, stdout);
			return finish_standard_output(kProgramName, 0, kNoListStatus);
		}
		if (strcmp(argv[i], "--version") == 0) {
			printf("%s %s\n", kProgramName, SAA713X_LIST_VERSION);
			return finish_standard_output(kProgramName, 0, kNoListStatus);
		}
		if (IsOption(argv[i], "--quiet", "-q")) {
			form = LIST_QUIET;
		} else if (IsOption(argv[i], "--machine-readable", "-m")) {
			form = LIST_MACHINE;
		} else {
			fprintf(stderr, "%s: unknown argument '%s'\n%s", kProgramName, argv[i], kUsageText);
			return kNoListStatus;
		}
	}

	CardList list;
	// Run is evaluated as an argument, so the whole report has been printed before
	// finish_standard_output begins.
	return finish_standard_output(kProgramName, list.Run(form), kNoListStatus);
}
