// saa713x-list's report as data: each device of vendor 0x1131 with its identity, the fields
// found for it and what stands in its way, and the three forms that print it (the report for
// a person, records of "Field:<TAB>value" lines for scripts, the usable addresses alone).
#ifndef LIST_REPORT_H
#define LIST_REPORT_H

#include <string>
#include <vector>

#include "PCI.h"

enum list_form {
	LIST_HUMAN,   // a block per card, then which card cardtool drives
	LIST_MACHINE, // one record per device, as lspci -vmm prints them
	LIST_QUIET    // the addresses of the usable cards
};

// One thing found about a card: the name the human form prints, the one the machine form
// prints, and the value. An empty value reads "none" in the human form, and the machine form
// leaves the line out, as lspci does with a driver that is not there.
struct list_field {
	std::string label; // "kernel driver"
	std::string key;   // "Driver"
	std::string value; // "saa7134"
};

// One thing that stands in the way of a card: a word that names it for scripts, and the text
// that says what it is and what to do.
struct list_obstacle {
	std::string kind; // "driver-bound"
	std::string text; // "the kernel's driver saa7134 holds the card; unbind it first: ..."
};

// Which card cardtool and the radio plug-in drive.
enum list_driven {
	DRIVEN_NOT,
	DRIVEN_FIRST, // the first supported card of the search
	DRIVEN_CHOSEN // the card that SAA713X_PCI_DEVICE names
};

struct device_report {
	std::string slot; // as lspci -D prints it
	pci_info info;
	bool supported = false;
	std::vector<list_field> fields;
	std::vector<list_obstacle> obstacles;
	list_driven driven = DRIVEN_NOT;

	bool
	IsUsable() const
	{
		return supported && obstacles.empty();
	}
	// Adds the field, or sets the value of the field with the key.
	void SetField(const char* label, const char* key, const std::string& value);
	// Adds the obstacle unless it is there already.
	void AddObstacle(const char* kind, const std::string& text);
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
