// A fake kernel module's node behind the node calls: it records what is opened and every
// request sent to it, and answers with the errno values a test sets.
#ifndef FAKE_NODE_H
#define FAKE_NODE_H

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "kernel/node/NodeCalls.h"
#include "tests/shared_helpers/FakeSysfsTree.h"

const int kFakeNodeFD = 1042;

class FakeNode : public NodeCalls {
public:
	int openError = 0;    // errno of every open, 0: it opens
	int accessError = 0;  // errno of faccessat, 0: allowed
	int controlError = 0; // errno of every ioctl, 0: answered
	std::vector<std::string> opened;
	std::vector<unsigned long> commands;
	std::vector<void*> blocks;
	int closed = 0;

	int
	Open(const char* path, int) override
	{
		opened.push_back(path);
		return Answer(openError, kFakeNodeFD);
	}

	int
	Close(int) override
	{
		closed++;
		return 0;
	}

	int
	Control(int, unsigned long command, void* block) override
	{
		commands.push_back(command);
		blocks.push_back(block);
		return Answer(controlError, 0);
	}

	int
	Access(const char*, int) override
	{
		return Answer(accessError, 0);
	}

private:
	int
	Answer(int error, int result)
	{
		if (error == 0)
			return result;
		errno = error;
		return -1;
	}
};


// Binds a device of the tree to the module as the kernel shows it: the driver link, and the
// misc device's folder with its uevent and holder attribute.
inline void
BindToModule(FakeSysfsTree* tree, const std::string& device, const std::string& misc,
			 const std::string& holder)
{
	symlink("../../../bus/pci/drivers/saa713x", tree->PathOf(device, "driver").c_str());
	mkdir(tree->PathOf(device, "misc").c_str(), 0755);
	mkdir(tree->PathOf(device, "misc/" + misc).c_str(), 0755);
	tree->WriteFile(device, "misc/" + misc + "/uevent",
					"MAJOR=10\nMINOR=125\nDEVNAME=video/" + misc + "\n");
	tree->WriteFile(device, "misc/" + misc + "/holder", holder);
}

#endif // FAKE_NODE_H
