// The module's way to a card.
#include "kernel/node/NodeAccess.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kernel/DriverInterface.h"
#include "kernel/sysfs/SysfsCardLock.h"
#include "platform/FormattedText.h"
#include "platform/KernelKit.h"

namespace {

// The words that name what stands in the way of a card in saa713x-list's machine-readable form.
const char* const kNodeMissingKind = "node-missing";
const char* const kNodeAccessKind = "node-access";
const char* const kHeldKind = "held";

const char* const kNodeLabel = "node";
const char* const kNodeKey = "Node";
const char* const kNodeOpenLabel = "open node";
const char* const kNodeOpenKey = "NodeOpens";
const char* const kHolderLabel = "held by";
const char* const kHolderKey = "HeldBy";
const char* const kThroughNode = "through the node";

const char* const kNodeMissingText = "the card is bound to the saa713x module, but its sysfs "
									 "folder names no node (misc/NAME/uevent), so no program "
									 "can reach it; bind it to the module again";
const char* const kNodeAccessText =
	"opening %s, the card's node, needs root or its group %s; add the user to it: %susermod "
	"-aG %s $USER (in effect at the next login)";
const char* const kRootNodeText =
	"opening %s, the card's node, needs root: its group is root's (the udev rule of the saa713x "
	"package gives it the group video)";
const char* const kHeldWay = "through its node (%s is open)";

// Map fills in its counter, so each of this object's mappings asks the module for a name of its
// own.
const char* const kMappingNameFormat = "saa713x-window-%u";

} // namespace


// The node is looked up once, here, but stays closed (fFD is -1) until a request needs it.
NodeAccess::NodeAccess(const std::string& root, const sysfs_device& device,
					   AccessExplainer& explainer, NodeCalls& calls, const std::string& devFolder,
					   const std::string& procRoot)
	: fRoot(root), fDevice(device), fExplainer(explainer), fCalls(calls),
	  fNode(FindModuleNode(root, device, devFolder)), fProcRoot(procRoot), fFD(-1), fMapped(0)
{}


NodeAccess::~NodeAccess()
{
	LetGo();
}


// The descriptor belongs to the caller, who must close it; Reach is the caller that keeps it in
// fFD.
int
NodeAccess::OpenNode()
{
	if (fNode.path.empty()) {
		if (fExplainer.FirstTime(EXPLAIN_NO_NODE))
			fExplainer.Explain(fDevice, kNodeMissingText);
		// Set after the explanation, whose own calls could change errno; Reach turns ENOENT into
		// B_NAME_NOT_FOUND.
		errno = ENOENT;
		return -1;
	}
	int fd = fCalls.Open(fNode.path.c_str(), O_RDWR | O_CLOEXEC);
	if (fd < 0) {
		// Explaining the failure makes further system calls, such as stat in AccessAdvice, so
		// errno is saved first and put back for the caller.
		int error = errno;
		ExplainOpenFailure(error);
		errno = error;
	}
	return fd;
}


// #pragma mark - Requests


status_t
NodeAccess::ReadConfig(uint32 offset, uint32 size, uint32* value)
{
	return ConfigRequest(DRIVER_GET_PCI_CONFIG, offset, size, value);
}


status_t
NodeAccess::WriteConfig(uint32 offset, uint32 size, uint32 value)
{
	// The pointer is to this method's own copy, so a value that comes back in the block does not
	// reach the caller.
	return ConfigRequest(DRIVER_SET_PCI_CONFIG, offset, size, &value);
}


// The module maps whole pages of the card's own register window, as the request asks them.
status_t
NodeAccess::Map(int, const sysfs_base_register&, uint64 start, size_t length, int protection,
				void** address)
{
	status_t status = Reach();
	if (status != B_OK)
		return status;
	// The counter moves on even when the request then fails, so a failed name is not asked for
	// again.
	std::string name = FormattedText(kMappingNameFormat, fMapped++);
	memory_args args;
	memset(&args, 0, sizeof(args));
	args.name = name.c_str();
	// The casts keep the low 32 bits, so the range asked for has to lie below 4 GB.
	args.physical_address = static_cast<uint32>(start);
	args.size = static_cast<uint32>(length);
	args.address_spec = B_ANY_KERNEL_ADDRESS;
	// PROT_READ | PROT_WRITE becomes B_READ_AREA | B_WRITE_AREA; other protection bits are
	// dropped.
	args.protection = ((protection & PROT_READ) != 0 ? B_READ_AREA : 0) |
					  ((protection & PROT_WRITE) != 0 ? B_WRITE_AREA : 0);
	status = NodeControl(fCalls, fFD, DRIVER_MAP_MEMORY, &args, sizeof(args));
	if (status != B_OK)
		return status;
	// The module unmaps by name while callers hold only the address, so the name is kept under it
	// for Unmap.
	fMappings[args.virtual_address] = name;
	*address = args.virtual_address;
	return B_OK;
}


// An address that is not in fMappings, or any address once the node is closed, is ignored.
void
NodeAccess::Unmap(void* address, size_t)
{
	auto found = fMappings.find(address);
	if (found == fMappings.end() || fFD < 0)
		return;
	memory_args args;
	memset(&args, 0, sizeof(args));
	args.name = found->second.c_str();
	// Unmap returns nothing, so the status goes unused and the entry is removed either way.
	NodeControl(fCalls, fFD, DRIVER_UNMAP_MEMORY, &args, sizeof(args));
	fMappings.erase(found);
}


// The last close lets the card go, with whatever the module mapped for it.
void
NodeAccess::LetGo()
{
	if (fFD < 0)
		return;
	fCalls.Close(fFD);
	// With -1 a second LetGo does nothing, and the next request opens the node again through
	// Reach.
	fFD = -1;
	fMappings.clear();
}


// The first request opens the node, and later ones share that descriptor until LetGo closes it.
status_t
NodeAccess::Reach()
{
	if (fFD >= 0)
		return B_OK;
	fFD = OpenNode();
	return fFD >= 0 ? B_OK : StatusForNodeErrno(errno);
}


// The node answers for its own card: the block names it by the position it has there.
status_t
NodeAccess::ConfigRequest(uint32 op, uint32 offset, uint32 size, uint32* value)
{
	status_t status = Reach();
	if (status != B_OK)
		return status;
	pci_config_args args;
	memset(&args, 0, sizeof(args));
	args.bus = fDevice.address.bus;
	args.device = fDevice.address.device;
	args.function = fDevice.address.function;
	args.offset = static_cast<uint8>(offset);
	args.size = static_cast<uint8>(size);
	// The value travels both ways: a write sends it, and the block's answer is copied back below,
	// on success only.
	args.value = *value;
	status = NodeControl(fCalls, fFD, op, &args, sizeof(args));
	if (status == B_OK)
		*value = args.value;
	return status;
}


void
NodeAccess::ExplainOpenFailure(int error)
{
	// errno is tested before FirstTime, so a failure of another kind does not use up the one
	// explanation.
	if (error == EBUSY && fExplainer.FirstTime(EXPLAIN_HELD))
		fExplainer.Explain(fDevice, HolderAdvice());
	else if ((error == EACCES || error == EPERM) && fExplainer.FirstTime(EXPLAIN_NODE_ACCESS))
		fExplainer.Explain(fDevice, AccessAdvice());
}


// Who holds the card, from the node's holder attribute and the holder's command name.
std::string
NodeAccess::HolderAdvice() const
{
	std::string way = FormattedText(kHeldWay, EscapedText(fNode.path).c_str());
	pid_t pid;
	// Without a holder to read, the advice names nobody. A pid of 0 is a holder this process
	// cannot see, so no command name is looked up for it.
	if (!ReadNodeHolder(fRoot, fDevice, fNode, &pid))
		return HeldAdvice(nullptr, way);
	card_holder holder{pid, pid != 0 ? ProcessCommand(fProcRoot, pid) : ""};
	return HeldAdvice(&holder, way);
}


// The node's group, by name where the system knows it.
std::string
NodeAccess::AccessAdvice() const
{
	struct stat node;
	// The name used when stat fails; a group that the system cannot name is shown by its number
	// instead.
	std::string group = "video";
	std::string path = EscapedText(fNode.path);
	if (stat(fNode.path.c_str(), &node) == 0) {
		// Group 0 is root's own, so the advice to join the node's group would not fit here.
		if (node.st_gid == 0)
			return FormattedText(kRootNodeText, path.c_str());
		const struct group* entry = getgrgid(node.st_gid);
		group = entry != nullptr ? EscapedText(entry->gr_name) : std::to_string(node.st_gid);
	}
	return FormattedText(kNodeAccessText, path.c_str(), group.c_str(), RootCommandPrefix(),
						 group.c_str());
}


// #pragma mark - What saa713x-list shows


void
NodeAccess::Examine(const std::string&, access_report* report)
{
	report->SetField(kNodeLabel, kNodeKey, EscapedText(fNode.path));
	std::string state = SysfsPowerState(fRoot, fDevice);
	// Without a path there is nothing to open or ask about, so each way of access is reported as
	// "no" and the report ends early.
	if (fNode.path.empty()) {
		report->SetField(kPowerLabel, kPowerKey, state.empty() ? "unknown" : state);
		for (const auto& field : {std::make_pair(kConfigReadLabel, kConfigReadKey),
								  std::make_pair(kConfigWriteLabel, kConfigWriteKey),
								  std::make_pair(kMappingLabel, kMappingKey)})
			report->SetField(field.first, field.second, "no");
		report->AddObstacle(kNodeMissingKind, kNodeMissingText);
		return;
	}

	bool opens = fCalls.Access(fNode.path.c_str(), R_OK | W_OK) == 0;
	// Kept at once, because the calls below may change errno; it has a meaning only when opens is
	// false.
	int error = errno;
	report->SetField(kNodeOpenLabel, kNodeOpenKey,
					 opens ? "yes" : FormattedText("no (%s)", strerror(error)));
	pid_t pid = 0;
	bool held = ReadNodeHolder(fRoot, fDevice, fNode, &pid);
	std::string holder;
	// A visible holder with pid 412 shows as "process 412", with its command name in front where
	// that can be read.
	if (held && pid != 0) {
		std::string command = ProcessCommand(fProcRoot, pid);
		holder = command.empty() ? FormattedText("process %d", pid)
								 : FormattedText("%s (process %d)", command.c_str(), pid);
	} else if (held) {
		holder = "a process outside this PID namespace";
	}
	report->SetField(kHolderLabel, kHolderKey, holder);

	report->SetField(kPowerLabel, kPowerKey, state.empty() ? "unknown" : state);
	// One open file at a time holds the node, so a held card counts as out of reach even for a
	// user with the right permissions.
	const char* reach = opens && !held ? kThroughNode : "no";
	report->SetField(kConfigReadLabel, kConfigReadKey, reach);
	report->SetField(kConfigWriteLabel, kConfigWriteKey, reach);
	report->SetField(kMappingLabel, kMappingKey, reach);
	ExamineBaseRegister(fDevice.info, report);
	// Missing permission gets the advice about groups; another errno, such as ENOENT for an absent
	// file, gets the system's own words.
	if (!opens && (error == EACCES || error == EPERM))
		report->AddObstacle(kNodeAccessKind, AccessAdvice());
	else if (!opens)
		report->AddObstacle(
			kNodeAccessKind,
			FormattedText("cannot open %s: %s", EscapedText(fNode.path).c_str(), strerror(error)));
	if (held)
		report->AddObstacle(kHeldKind, HolderAdvice());
}
