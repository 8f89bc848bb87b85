// saa713x-list's report as data: each device of vendor 0x1131 with its identity, the fields
// found for it and what stands in its way, and the three forms that print it (the report for
// a person, records of "Field:<TAB>value" lines for scripts, the usable addresses alone).
#ifndef LIST_REPORT_H
#define LIST_REPORT_H

#include <string>
#include <vector>

#include "kernel/access/PCIAccess.h"
#include "platform/PCI.h"

enum list_form {
	LIST_HUMAN,   // a block per card, then which card cardtool drives
	LIST_MACHINE, // one record per device, as lspci -vmm prints them
	LIST_QUIET    // the addresses of the usable cards
};

// Which card cardtool and the radio plug-in drive.
enum list_driven {
	DRIVEN_NOT,
	DRIVEN_FIRST, // the first supported card of the search
	DRIVEN_CHOSEN // the card that SAA713X_PCI_DEVICE names
};

// A device with what its way in can do (the fields; an empty value reads "none" in the human
// form, and the machine form leaves the line out, as lspci does with a driver that is not there)
// and what stands in its way.
struct device_report : access_report {
	std::string slot; // as lspci -D prints it
	pci_info info;
	bool supported = false;
	list_driven driven = DRIVEN_NOT;

	bool
	IsUsable() const
	{
		return supported && obstacles.empty();
	}
};

struct list_report {
	std::vector<device_report> devices; // those of vendor 0x1131, in the search's order
	size_t deviceCount = 0;             // every PCI device under root
	std::string root;

	bool HasSupportedCard() const;
	bool HasUsableCard() const;
};

// Prints the report on the standard output stream in the form asked for.
void PrintListReport(const list_report& report, list_form form);

#endif // LIST_REPORT_H
