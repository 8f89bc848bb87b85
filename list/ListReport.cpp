// saa713x-list's report and its three forms.
#include "list/ListReport.h"

#include <algorithm>
#include <cstdio>

#include "kernel/DeviceSelection.h"

namespace {

// Turns a finished list_report into text on standard output and answers the two questions on which
// the program's exit status rests. PrintListReport chooses the form: the human one prints each
// device and closes with the driven card and how to drive another, the machine one prints a record
// per device, and the quiet one prints bare addresses. The report is only read. In each form a
// card is usable when it is supported and has no obstacles.
const char* const kDrivenWords[] = {"no", "first", "chosen"};


// The pointers lead into report.devices, so they hold only while the report lives and its vector
// is unchanged. The report's order is kept.
std::vector<const device_report*>
SupportedCards(const list_report& report)
{
	std::vector<const device_report*> cards;
	for (const device_report& device : report.devices) {
		if (device.supported)
			cards.push_back(&device);
	}
	return cards;
}


void
PrintHumanCard(const device_report& card)
{
	// The chips are named after their device ids: SAA7134 is 0x7134.
	printf("%s  SAA%04x, revision 0x%02x, subsystem %04x:%04x\n", card.slot.c_str(),
		   card.info.device_id, card.info.revision, card.info.u.h0.subsystem_vendor_id,
		   card.info.u.h0.subsystem_id);
	for (const list_field& field : card.fields) {
		std::string label = field.label + ":";
		// The colon joins the label before padding, so the values line up: "kernel driver:" has 14
		// characters and gets 7 spaces. A longer label than the width pushes its value right
		// instead of being cut.
		printf("    %-21s%s\n", label.c_str(), field.value.empty() ? "none" : field.value.c_str());
	}
	// PrintHuman passes supported cards only, so having no obstacles is enough to be usable here.
	if (card.obstacles.empty())
		printf("    usable\n");
	for (const list_obstacle& obstacle : card.obstacles)
		printf("    not usable: %s\n", obstacle.text.c_str());
}


void
PrintDrivenCard(const std::vector<const device_report*>& cards)
{
	auto driven = std::find_if(cards.begin(), cards.end(), [](const device_report* card) {
		return card->driven != DRIVEN_NOT;
	});
	// Supported cards may be listed and yet none be marked as driven, for instance when the
	// selection variable names a device that is not among them.
	if (driven == cards.end()) {
		printf("cardtool and the radio plug-in find no card: they report \"Failed to "
			   "initialize SAA713x card. Quitting now.\"\n");
		return;
	}
	const device_report& card = **driven;
	if (card.driven == DRIVEN_CHOSEN)
		printf("cardtool and the radio plug-in drive %s (chosen by %s)", card.slot.c_str(),
			   kDeviceSelectionVariable);
	else
		printf("cardtool and the radio plug-in drive %s (the first supported card)",
			   card.slot.c_str());
	// Ends the line begun above. "See above" points at the obstacles that PrintHumanCard has
	// printed, so this has to come after the cards.
	fputs(card.IsUsable() ? ".\n" : "; it is not usable, see above.\n", stdout);

	auto usable = std::find_if(cards.begin(), cards.end(),
							   [](const device_report* other) { return other->IsUsable(); });
	// With a blocked first card and a usable second one, this names the second one's address. If
	// no card is usable, no hint is printed. The other hint is left out for a chosen card, whose
	// user already knows the variable.
	if (!card.IsUsable() && usable != cards.end())
		printf("To drive %s, which is usable, set %s=%s.\n", (*usable)->slot.c_str(),
			   kDeviceSelectionVariable, (*usable)->slot.c_str());
	else if (card.IsUsable() && cards.size() > 1 && card.driven != DRIVEN_CHOSEN)
		printf("To drive another card, set %s to its address.\n", kDeviceSelectionVariable);
}


void
PrintHuman(const list_report& report)
{
	for (const device_report& device : report.devices) {
		if (device.supported)
			PrintHumanCard(device);
		else
			printf("%s  %04x:%04x: not supported (not an SAA7130/7133/7134/7135)\n",
				   device.slot.c_str(), device.info.vendor_id, device.info.device_id);
	}
	std::vector<const device_report*> cards = SupportedCards(report);
	// deviceCount covers every PCI device found, so it can be large while report.devices is empty.
	if (cards.empty()) {
		printf("No supported card (SAA7130, SAA7133, SAA7134 or SAA7135) among the %zu PCI "
			   "devices under %s.\n",
			   report.deviceCount, report.root.c_str());
		return;
	}
	PrintDrivenCard(cards);
}


// A record per device, its lines in a fixed order, a blank line after each.
void
PrintMachine(const list_report& report)
{
	for (const device_report& device : report.devices) {
		printf("Slot:\t%s\n", device.slot.c_str());
		printf("Vendor:\t%04x\n", device.info.vendor_id);
		printf("Device:\t%04x\n", device.info.device_id);
		printf("SVendor:\t%04x\n", device.info.u.h0.subsystem_vendor_id);
		printf("SDevice:\t%04x\n", device.info.u.h0.subsystem_id);
		printf("Rev:\t%02x\n", device.info.revision);
		printf("Supported:\t%s\n", device.supported ? "yes" : "no");
		// The record of an unsupported device ends with its "Supported" line.
		if (device.supported) {
			printf("Chip:\tSAA%04x\n", device.info.device_id);
			for (const list_field& field : device.fields) {
				if (!field.value.empty())
					printf("%s:\t%s\n", field.key.c_str(), field.value.c_str());
			}
			printf("Usable:\t%s\n", device.IsUsable() ? "yes" : "no");
			// The kind comes first, set off by a space, so a script can tell obstacles apart by
			// the first word, such as "domain-clash", without parsing the sentence.
			for (const list_obstacle& obstacle : device.obstacles)
				printf("Obstacle:\t%s %s\n", obstacle.kind.c_str(), obstacle.text.c_str());
			// The enumeration's value is the index, DRIVEN_CHOSEN being 2 for "chosen", so
			// kDrivenWords must keep the order of list_driven.
			printf("Driven:\t%s\n", kDrivenWords[device.driven]);
		}
		printf("\n");
	}
}

} // namespace


bool
list_report::HasSupportedCard() const
{
	return std::any_of(devices.begin(), devices.end(),
					   [](const device_report& device) { return device.supported; });
}


bool
list_report::HasUsableCard() const
{
	// IsUsable requires support, so true here implies HasSupportedCard. An empty report gives
	// false for both.
	return std::any_of(devices.begin(), devices.end(),
					   [](const device_report& device) { return device.IsUsable(); });
}


void
PrintListReport(const list_report& report, list_form form)
{
	switch (form) {
	case LIST_HUMAN:
		PrintHuman(report);
		break;
	case LIST_MACHINE:
		PrintMachine(report);
		break;
	// Prints nothing when no card is usable; the exit status then tells why.
	case LIST_QUIET:
		for (const device_report& device : report.devices) {
			if (device.IsUsable())
				printf("%s\n", device.slot.c_str());
		}
		break;
	}
}
