// Parsers for the files of Linux's PCI sysfs tree.
#include "kernel/sysfs/SysfsParsers.h"

#include <tuple>

namespace {

// Turns text already read from sysfs into bounded numbers, working on views rather than copies.
// TakeField cuts fields off the front, ParsePrefixedHex and ParseHexDigits convert each against a
// maximum, and the parsers built on them store the results. ParseDeviceName and ParseIdFile write
// their output only on success, while ParseResourceFile can leave earlier entries filled when a
// later line fails. DescribeBaseRegister narrows a parsed resource to 32 bits and relies on the
// end not lying below the start, which ParseResourceLine has checked.
const size_t kDomainDigitsMin = 4;
const size_t kDomainDigitsMax = 8;
const size_t kBusDigits = 2;
const size_t kDeviceDigits = 2;
const uint32 kDeviceMax = 0x1F;
const uint32 kFunctionMax = 7;
const size_t kResourceFields = 3;
const uint64 kAddressMax32 = 0xFFFFFFFF;


int
HexDigit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}


// Bare hex digits (at least one) whose value is no larger than maximum.
bool
ParseHexDigits(std::string_view text, uint64 maximum, uint64* value)
{
	// Without this, a bare "0x" would parse as zero.
	if (text.empty())
		return false;

	uint64 result = 0;
	for (char c : text) {
		int digit = HexDigit(c);
		// Tested before the shift, so that no high bits are lost even when maximum is UINT64_MAX.
		// With maximum 0x1F the limit is 1: "20" fails at its second digit, since the result is
		// already 2.
		if (digit < 0 || result > (maximum >> 4))
			return false;
		result = (result << 4) | static_cast<uint64>(digit);
		// Catches what the test before the shift lets through: with maximum 7, a first digit of 8
		// fails here.
		if (result > maximum)
			return false;
	}
	*value = result;
	return true;
}


// "0x" followed by hex digits.
bool
ParsePrefixedHex(std::string_view text, uint64 maximum, uint64* value)
{
	if (text.size() < 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
		return false;
	return ParseHexDigits(text.substr(2), maximum, value);
}


// Takes the text up to the next separator (or the end) off the front of text.
std::string_view
TakeField(std::string_view* text, char separator)
{
	size_t end = text->find(separator);
	std::string_view field = text->substr(0, end);
	// With no separator left the whole text is the field and text becomes empty, so a missing
	// field later shows up as an empty one.
	text->remove_prefix(end == std::string_view::npos ? text->size() : end + 1);
	return field;
}


bool
ParseResourceLine(std::string_view line, sysfs_resource* resource)
{
	uint64 values[kResourceFields];
	for (size_t i = 0; i < kResourceFields; i++) {
		if (line.empty())
			return false;
		if (!ParsePrefixedHex(TakeField(&line, ' '), UINT64_MAX, &values[i]))
			return false;
	}
	// Text left over means a fourth field. The end is inclusive, so equal values pass, as in an
	// all-zero line.
	if (!line.empty() || values[1] < values[0])
		return false;

	resource->start = values[0];
	resource->end = values[1];
	resource->flags = values[2];
	return true;
}

} // namespace


bool
ParseDeviceName(std::string_view name, sysfs_pci_address* address)
{
	// "0000:01:05.0" splits into "0000", "01", "05" and "0"; the function is whatever remains, so
	// its length check also refuses trailing text.
	std::string_view domain = TakeField(&name, ':');
	std::string_view bus = TakeField(&name, ':');
	std::string_view device = TakeField(&name, '.');
	std::string_view function = name;
	// The kernel names a domain with four digits, more only for a domain above 0xFFFF.
	if (domain.size() < kDomainDigitsMin || domain.size() > kDomainDigitsMax ||
		(domain.size() > kDomainDigitsMin && domain[0] == '0') || bus.size() != kBusDigits ||
		device.size() != kDeviceDigits || function.size() != 1)
		return false;

	// These maxima let the casts below lose nothing; a device of "20" has two digits but exceeds
	// 0x1F.
	uint64 values[4];
	if (!ParseHexDigits(domain, UINT32_MAX, &values[0]) ||
		!ParseHexDigits(bus, UINT8_MAX, &values[1]) ||
		!ParseHexDigits(device, kDeviceMax, &values[2]) ||
		!ParseHexDigits(function, kFunctionMax, &values[3]))
		return false;

	address->domain = static_cast<uint32>(values[0]);
	address->bus = static_cast<uint8>(values[1]);
	address->device = static_cast<uint8>(values[2]);
	address->function = static_cast<uint8>(values[3]);
	return true;
}


bool
ParseIdFile(std::string_view text, uint32 maximum, uint32* value)
{
	// A second line end would stay and fail as a digit.
	if (!text.empty() && text.back() == '\n')
		text.remove_suffix(1);

	uint64 result;
	if (!ParsePrefixedHex(text, maximum, &result))
		return false;
	*value = static_cast<uint32>(result);
	return true;
}


bool
ParseResourceFile(std::string_view text, sysfs_resource resources[kPCIBaseRegisterCount])
{
	for (int i = 0; i < kPCIBaseRegisterCount; i++) {
		if (text.empty())
			return false;
		if (!ParseResourceLine(TakeField(&text, '\n'), &resources[i]))
			return false;
	}
	return true;
}


sysfs_base_register
DescribeBaseRegister(const sysfs_resource& resource)
{
	sysfs_base_register unused = {0, 0, 0};
	bool io = (resource.flags & kResourceIO) != 0;
	bool memory = (resource.flags & kResourceMemory) != 0;
	// Equal means neither kind or both, so the range has no usable type.
	if (io == memory || (resource.flags & (kResourceDisabled | kResourceUnset)) != 0)
		return unused;
	// A nonzero start also keeps the size within 32 bits: 0 to 0xFFFFFFFF would wrap to a size of
	// 0.
	if (resource.start == 0 || resource.end > kAddressMax32)
		return unused;

	sysfs_base_register described;
	described.address = static_cast<uint32>(resource.start);
	// The end is inclusive: 0xf0000000 to 0xf00003ff gives 0x400.
	described.size = static_cast<uint32>(resource.end - resource.start + 1);
	described.flags = 0;
	if (io)
		described.flags |= PCI_address_space;
	if ((resource.flags & kResourceMemory64) != 0 && memory)
		described.flags |= PCI_address_type_64;
	if ((resource.flags & kResourcePrefetchable) != 0 && memory)
		described.flags |= PCI_address_prefetchable;
	return described;
}


bool
ComesBefore(const sysfs_pci_address& first, const sysfs_pci_address& second)
{
	return std::tie(first.domain, first.bus, first.device, first.function) <
		   std::tie(second.domain, second.bus, second.device, second.function);
}


bool
SamePosition(const sysfs_pci_address& first, const sysfs_pci_address& second)
{
	// Neither comes first only when all four parts are equal.
	return !ComesBefore(first, second) && !ComesBefore(second, first);
}
