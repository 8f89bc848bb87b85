// SAA713X_PCI_DEVICE, read by both kernel stand-ins when they build their list of devices.
#include "kernel/DeviceSelection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/FormattedText.h"

namespace {

const char* const kDomainZero = "0000:";

// Both texts are printf formats that take the variable's name, then its escaped value, in that
// order.
const char* const kMalformedText = "saa713x: %s=%s is not a PCI address as lspci -D prints it "
								   "(like 0000:03:05.0, or 03:05.0); no device is listed\n";
const char* const kUnknownText = "saa713x: %s=%s names no PCI device; no device is listed\n";

} // namespace


bool
ParseDeviceSelection(std::string_view text, sysfs_pci_address* address)
{
	// The address is a device folder's name, whose domain lspci leaves out when it is 0.
	if (std::count(text.begin(), text.end(), ':') == 1)
		return ParseDeviceName(kDomainZero + std::string(text), address);
	// With no colon, or two or more, the text goes on unchanged, and ParseDeviceName alone
	// decides.
	return ParseDeviceName(text, address);
}


const char*
DeviceSelectionValue()
{
	const char* value = getenv(kDeviceSelectionVariable);
	// The pointer leads into the environment, so the caller must not free it.
	return value != nullptr && value[0] != '\0' ? value : nullptr;
}


int
SelectDevice(const std::vector<sysfs_pci_address>& positions)
{
	const char* value = DeviceSelectionValue();
	if (value == nullptr)
		return kSelectAll;

	sysfs_pci_address selected;
	// The escaped copy is for the messages only; parsing takes the raw value.
	std::string shown = EscapedText(value);
	if (!ParseDeviceSelection(value, &selected)) {
		fprintf(stderr, kMalformedText, kDeviceSelectionVariable, shown.c_str());
		return kSelectNone;
	}
	// The first match wins. ApplyDeviceSelection uses the index on its own device vector, so
	// positions must keep that order.
	for (size_t i = 0; i < positions.size(); i++) {
		if (SamePosition(positions[i], selected))
			return static_cast<int>(i);
	}
	// An empty positions list ends here too, for a well-formed address.
	fprintf(stderr, kUnknownText, kDeviceSelectionVariable, shown.c_str());
	return kSelectNone;
}
