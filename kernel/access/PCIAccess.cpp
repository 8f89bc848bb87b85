// The report of an access object, the stand-in's lines and the advice every way shares.
#include "kernel/access/PCIAccess.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "kernel/sysfs/SysfsCardLock.h"
#include "platform/FormattedText.h"
#include "registers/SAA713x_RegisterBlock.h"
#include "registers/SAA713x_Registers.h"

namespace {

// Gathers what can be said about a card: fields and obstacles for a report, and advice for
// standard error. ExamineBaseRegister classifies base register 0 and turns a failing case into a
// kind for scripts and a text for people. AccessExplainer keeps one bit per cause; Explain neither
// tests nor sets it, so a caller asks FirstTime before printing.
const char* const kUnusedBarKind = "bar-unassigned";
const char* const kIOBarKind = "bar-io";
const char* const kSmallBarKind = "bar-too-small";
const char* const kShiftedBarKind = "bar-unaligned";

const char* const kUnusedBarText = "base register 0 is not an assigned 32-bit memory range, so "
								   "the card's registers cannot be reached";
const char* const kIOBarText =
	"base register 0 is an I/O range; the chip's registers lie in a memory range";
const char* const kSmallBarText = "base register 0 holds 0x%X bytes, fewer than the 0x%X of the "
								  "chip's register block, so the card cannot use it";
const char* const kShiftedBarText = "base register 0 at 0x%08X is not aligned to the 0x%X bytes "
									"of the chip's register block, so the card cannot use it";

} // namespace


void
access_report::SetField(const char* label, const char* key, const std::string& value)
{
	for (list_field& field : fields) {
		// The key alone identifies a field, compared by content; a match keeps its old label and
		// its place in the printed order.
		if (field.key == key) {
			field.value = value;
			return;
		}
	}
	fields.push_back({label, key, value});
}


void
access_report::AddObstacle(const char* kind, const std::string& text)
{
	// Kind and text must both match, so one kind can appear twice with different texts.
	auto same = [&](const list_obstacle& other) {
		return other.kind == kind && other.text == text;
	};
	if (std::none_of(obstacles.begin(), obstacles.end(), same))
		obstacles.push_back({kind, text});
}


bool
access_report::HasObstacle(const char* kind) const
{
	return std::any_of(obstacles.begin(), obstacles.end(),
					   [&](const list_obstacle& other) { return other.kind == kind; });
}


bool
AccessExplainer::FirstTime(explanation cause)
{
	// The cause's enum value is its bit position, so EXPLAIN_MAP_ROOT, value 2, uses mask 4.
	// Values must stay below 32 to fit the mask.
	uint32 bit = 1u << cause;
	if ((fExplained & bit) != 0)
		return false;
	fExplained |= bit;
	return true;
}


void
AccessExplainer::Forget(explanation cause)
{
	fExplained &= ~(1u << cause);
}


void
AccessExplainer::Explain(const sysfs_device& device, const std::string& advice) const
{
	fprintf(stderr, "saa713x: %s: %s\n", device.name.c_str(), advice.c_str());
}


const char*
RootCommandPrefix()
{
	return geteuid() == 0 ? "" : "sudo ";
}


std::string
HeldAdvice(const card_holder* holder, const std::string& way)
{
	std::string who;
	// A pid of 0 counts as unknown and leaves the holder unnamed, even if a command is set. A
	// known pid without a command still gives the process number.
	if (holder != nullptr && holder->pid != 0 && !holder->command.empty())
		who = FormattedText(" (%s, process %d)", holder->command.c_str(), holder->pid);
	else if (holder != nullptr && holder->pid != 0)
		who = FormattedText(" (process %d)", holder->pid);
	return "another program" + who + " holds the card " + way + "; end it first";
}


bool
ExamineBaseRegister(const pci_info& info, access_report* report)
{
	uint32 address = info.u.h0.base_registers[0];
	uint32 size = info.u.h0.base_register_sizes[0];
	// The report is touched only on failure. Without a default case, a newly added result would
	// return false with no obstacle to explain it.
	switch (FitRegisterBlock(address, size, info.u.h0.base_register_flags[0])) {
	case REGISTER_BLOCK_FITS:
		return true;
	case REGISTER_BLOCK_UNASSIGNED:
		report->AddObstacle(kUnusedBarKind, kUnusedBarText);
		break;
	case REGISTER_BLOCK_IN_IO_SPACE:
		report->AddObstacle(kIOBarKind, kIOBarText);
		break;
	case REGISTER_BLOCK_TOO_SMALL:
		report->AddObstacle(kSmallBarKind, FormattedText(kSmallBarText, size, kRegisterWindowSize));
		break;
	case REGISTER_BLOCK_UNALIGNED:
		report->AddObstacle(kShiftedBarKind,
							FormattedText(kShiftedBarText, address, kRegisterWindowSize));
		break;
	}
	return false;
}
