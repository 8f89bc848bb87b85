// The module's way to a card bound to the saa713x driver: the card's requests go to the kernel
// through its node (ModuleNode.h), which one open file at a time holds; saa713x-list is shown
// the node, whether this user may open it (asked without opening it, which would take the card
// from a program using it) and who holds it.
#ifndef NODE_ACCESS_H
#define NODE_ACCESS_H

#include <map>
#include <string>

#include "kernel/access/PCIAccess.h"
#include "kernel/node/ModuleNode.h"
#include "kernel/node/NodeCalls.h"

class NodeAccess : public PCIAccess {
public:
	// devFolder holds the nodes ("/dev"), procRoot the process folders that name a holder.
	NodeAccess(const std::string& root, const sysfs_device& device, AccessExplainer& explainer,
			   NodeCalls& calls, const std::string& devFolder, const std::string& procRoot);
	~NodeAccess() override;

	// Opens the node for a program's descriptor: the descriptor, or -1 with errno set; a
	// failure the user can act on (another program holds the card, the node is the group's) is
	// explained once.
	int OpenNode();
	NodeCalls&
	Calls() const
	{
		return fCalls;
	}

	status_t ReadConfig(uint32 offset, uint32 size, uint32* value) override;
	status_t WriteConfig(uint32 offset, uint32 size, uint32 value) override;
	status_t Map(int index, const sysfs_base_register& bar, uint64 start, size_t length,
				 int protection, void** address) override;
	void Unmap(void* address, size_t length) override;
	void LetGo() override;
	void Examine(const std::string& lockdown, access_report* report) override;
	NodeAccess*
	AsNode() override
	{
		return this;
	}

private:
	status_t Reach();
	status_t ConfigRequest(uint32 op, uint32 offset, uint32 size, uint32* value);
	void ExplainOpenFailure(int error);
	std::string HolderAdvice() const;
	std::string AccessAdvice() const;

	std::string fRoot;
	sysfs_device fDevice;
	AccessExplainer& fExplainer;
	NodeCalls& fCalls;
	module_node fNode;
	std::string fProcRoot;
	int fFD; // the node as the stand-in's own requests hold it
	std::map<void*, std::string> fMappings;
	uint32 fMapped;
};

#endif // NODE_ACCESS_H
