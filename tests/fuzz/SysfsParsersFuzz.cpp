// Fuzzes the parsers of the sysfs files with one input as every kind of file, and checks what
// they promise of a result: ids within their width, resources that run forwards, and base
// registers that fit the record's 32 bits.
#include <cstdlib>
#include <string_view>

#include "kernel/sysfs/SysfsParsers.h"

namespace {

const uint32 kIdMax = 0xFFFF;
const uint64 kAddressMax32 = 0xFFFFFFFF;


void
Check(bool condition)
{
	if (!condition)
		abort();
}


void
CheckResources(std::string_view text)
{
	sysfs_resource resources[kPCIBaseRegisterCount];
	if (!ParseResourceFile(text, resources))
		return;

	for (const sysfs_resource& resource : resources) {
		Check(resource.start <= resource.end);
		sysfs_base_register bar = DescribeBaseRegister(resource);
		if (bar.size == 0) {
			Check(bar.address == 0 && bar.flags == 0);
			continue;
		}
		Check(bar.address == resource.start);
		Check(static_cast<uint64>(bar.address) + bar.size - 1 == resource.end);
		Check(resource.end <= kAddressMax32);
	}
}

} // namespace


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::string_view text(reinterpret_cast<const char*>(data), size);

	sysfs_pci_address address;
	if (ParseDeviceName(text, &address))
		Check(address.device <= 0x1F && address.function <= 7);

	uint32 value;
	if (ParseIdFile(text, kIdMax, &value))
		Check(value <= kIdMax);

	CheckResources(text);
	return 0;
}
