// One access object per PCI function: the way a program reaches one card (its sysfs files, VFIO,
// the module's node), chosen once per device, in the manner of a table of operations per back
// end. The hardware stand-in answers the requests through it without knowing which way it is,
// and saa713x-list asks the same object what it can do and why not.
#ifndef PCI_ACCESS_H
#define PCI_ACCESS_H

#include <string>
#include <vector>

#include "kernel/sysfs/SysfsDevices.h"
#include "platform/PCI.h"
#include "platform/Types.h"

// One thing found about a card: the name the human form of saa713x-list prints, the one its
// machine form prints, and the value.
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

// What a way in can do with a card and what stands in the way.
struct access_report {
	std::vector<list_field> fields;
	std::vector<list_obstacle> obstacles;

	// Adds the field, or sets the value of the field with the key.
	void SetField(const char* label, const char* key, const std::string& value);
	// Adds the obstacle unless it is there already.
	void AddObstacle(const char* kind, const std::string& text);
	bool HasObstacle(const char* kind) const;
};

// The PCI driver name of the kernel module, whose cards are reached through its node.
const char* const kModuleDriver = "saa713x";

// The fields that every way fills in, in the order saa713x-list prints them: the human form's
// label, then the machine form's key.
const char* const kPowerLabel = "power state";
const char* const kPowerKey = "Power";
const char* const kConfigReadLabel = "read configuration";
const char* const kConfigReadKey = "ConfigRead";
const char* const kConfigWriteLabel = "write configuration";
const char* const kConfigWriteKey = "ConfigWrite";
const char* const kMappingLabel = "map registers";
const char* const kMappingKey = "MapRegisters";

// Whether base register 0 of the record can hold the chip's register block; where it cannot,
// the report says why. Every way has the same need.
bool ExamineBaseRegister(const pci_info& info, access_report* report);

// The causes of failures that a user can fix, each explained once by a program.
enum explanation {
	EXPLAIN_CONFIG_READ_ROOT,
	EXPLAIN_CONFIG_WRITE_ROOT,
	EXPLAIN_MAP_ROOT,
	EXPLAIN_LOCKED_DOWN,
	EXPLAIN_DRIVER_BOUND,
	EXPLAIN_LOCK_LIMIT,
	EXPLAIN_PAGEMAP_ROOT,
	EXPLAIN_DOMAIN_CLASH,
	EXPLAIN_NOT_REGULAR,
	EXPLAIN_SHORT_RESOURCE,
	EXPLAIN_NO_SUPPORTED_CHIP,
	EXPLAIN_HELD,
	EXPLAIN_BASE_REGISTER_MOVED,
	EXPLAIN_NO_NODE,
	EXPLAIN_NODE_ACCESS,
	EXPLAIN_CONFIG_SHORT,
};

// The stand-in's lines about its cards on the standard error stream, each cause once.
class AccessExplainer {
public:
	AccessExplainer() : fExplained(0) {}

	// True the first time it is asked for the cause (until Forget).
	bool FirstTime(explanation cause);
	void Forget(explanation cause);
	// One line about a card: its name, then what stands in the way.
	void Explain(const sysfs_device& device, const std::string& advice) const;

private:
	uint32 fExplained;
};

class NodeAccess;

class PCIAccess {
public:
	virtual ~PCIAccess() {}

	// The module's way, whose node a program's descriptor opens itself; null for the others.
	virtual NodeAccess*
	AsNode()
	{
		return nullptr;
	}

	// size bytes of the configuration space at offset, little-endian.
	virtual status_t ReadConfig(uint32 offset, uint32 size, uint32* value) = 0;
	virtual status_t WriteConfig(uint32 offset, uint32 size, uint32 value) = 0;
	// Maps length bytes from start, a page-aligned address at or before the address of base
	// register index, bar (a register smaller than a page lies inside the page mapped).
	virtual status_t Map(int index, const sysfs_base_register& bar, uint64 start, size_t length,
						 int protection, void** address) = 0;
	// Unmaps what Map answered.
	virtual void Unmap(void* address, size_t length) = 0;
	// Nothing of the card is in use any more: what holds it is let go.
	virtual void LetGo() = 0;
	// What this way can do with the card and what stands in the way, found without taking the
	// card or changing it; lockdown is the kernel's lockdown mode in force, empty when none.
	virtual void Examine(const std::string& lockdown, access_report* report) = 0;
};

// What a hint's commands start with where they need root: nothing for root, who runs them as
// they are, "sudo " for anyone else.
const char* RootCommandPrefix();

// Another program holds the card: way says how ("through VFIO (/dev/vfio/1 is open)"), holder
// who, where it is known (null where not).
struct card_holder;
std::string HeldAdvice(const card_holder* holder, const std::string& way);

#endif // PCI_ACCESS_H
