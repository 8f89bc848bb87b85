// The simulated card's text helpers: bus positions as lspci writes them, and the names of the
// errno values a description may give.
#include "chip/SimInternal.h"

#include <cerrno>

#include "platform/FormattedText.h"

namespace {

struct errno_name {
	int value;
	const char* name;
};

const errno_name sim_errno_names[] = {
	{EPERM, "EPERM"},   {ENOENT, "ENOENT"}, {EINTR, "EINTR"},   {EIO, "EIO"},
	{ENXIO, "ENXIO"},   {EAGAIN, "EAGAIN"}, {ENOMEM, "ENOMEM"}, {EACCES, "EACCES"},
	{EBUSY, "EBUSY"},   {ENODEV, "ENODEV"}, {EINVAL, "EINVAL"}, {ENFILE, "ENFILE"},
	{EMFILE, "EMFILE"}, {EROFS, "EROFS"},
};

} // namespace


std::string
SimPositionText(uint8 bus, uint8 device, uint8 function)
{
	return FormattedText("%02X:%02X.%X", bus, device, function);
}


const char*
SimErrnoName(int error)
{
	for (const errno_name& entry : sim_errno_names) {
		if (entry.value == error)
			return entry.name;
	}
	return nullptr;
}


int
SimErrnoValue(const std::string& name)
{
	for (const errno_name& entry : sim_errno_names) {
		if (name == entry.name)
			return entry.value;
	}
	return 0;
}
