// The parsers of the sysfs files: device folder names, id files, resource tables, and the
// record's view of a resource.
#include <gtest/gtest.h>

#include <string>

#include "kernel/sysfs/SysfsParsers.h"
#include "tests/shared_helpers/FakeSysfsTree.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

// The address counts only in rows that parse; in refused rows it stays empty and is never
// compared.
struct name_case : table_row {
	const char* folder; // the device folder's name
	bool parses;
	sysfs_pci_address address;
};

// A domain has at least four digits and takes a fifth only when its value needs one: 10000 parses,
// while 00000 is refused because 0000 already says it. Device and function are bounded by their
// PCI widths of five and three bits, so 20 (32 in decimal) and 8 are each the first value past the
// end.
const name_case kNameCases[] = {
	{"Ordinary", "0000:01:05.0", true, {0, 1, 5, 0}},
	{"HighestPosition", "ffff:ff:1f.7", true, {0xFFFF, 0xFF, 0x1F, 7}},
	{"UpperCaseHex", "0000:0A:1F.1", true, {0, 0x0A, 0x1F, 1}},
	{"WideDomain", "10000:00:02.0", true, {0x10000, 0, 2, 0}},
	{"DomainWithALeadingZeroPastFourDigits", "00000:03:05.0", false, {}},
	{"DeviceAbove31", "0000:00:20.0", false, {}},
	{"FunctionAbove7", "0000:00:02.8", false, {}},
	{"ShortBus", "0000:1:05.0", false, {}},
	{"ShortDomain", "000:01:05.0", false, {}},
	{"TrailingText", "0000:01:05.0x", false, {}},
	{"DotEntry", ".", false, {}},
	{"Empty", "", false, {}},
	{"NotHex", "0000:0g:05.0", false, {}},
};

class ParseDeviceNameTest : public testing::TestWithParam<name_case> {};


TEST_P(ParseDeviceNameTest, ParsesOnlyDeviceFolders)
{
	const name_case& row = GetParam();
	// No row expects these marks, so a field that the parser leaves unwritten fails its
	// comparison.
	sysfs_pci_address address = {0xAAAA, 0xAA, 0xAA, 0xAA};
	ASSERT_EQ(ParseDeviceName(row.folder, &address), row.parses);
	// What a refused name leaves in the address is not checked, so callers get no promise about it
	// here.
	if (!row.parses)
		return;
	EXPECT_EQ(address.domain, row.address.domain);
	EXPECT_EQ(address.bus, row.address.bus);
	EXPECT_EQ(address.device, row.address.device);
	EXPECT_EQ(address.function, row.address.function);
}


// gtest builds each test's name from what RowName() returns, so names must be unique within a
// table and free of spaces.
INSTANTIATE_TEST_SUITE_P(Names, ParseDeviceNameTest, testing::ValuesIn(kNameCases), RowName());


// The maximum is the largest value the field holds: 0xFFFF for a 16-bit id, 0xFF for the revision.
struct id_case : table_row {
	const char* text;
	uint32 maximum;
	bool parses;
	uint32 value;
};

// The limit applies to the value, not to the digit count: twenty digits that come to 0x1131 parse,
// while twenty f digits must be refused rather than wrap to something in range. One line end is
// optional and a second is an error. 4401 is 0x1131 in decimal, refused for its missing prefix.
const id_case kIdCases[] = {
	{"Vendor", "0x1131\n", 0xFFFF, true, 0x1131},
	{"NoLineEnd", "0x7134", 0xFFFF, true, 0x7134},
	{"Revision", "0x01\n", 0xFF, true, 0x01},
	{"LargestId", "0xffff\n", 0xFFFF, true, 0xFFFF},
	{"TooLargeForId", "0x11311\n", 0xFFFF, false, 0},
	{"TooLargeForRevision", "0x100\n", 0xFF, false, 0},
	{"ManyLeadingZeros", "0x00000000000000001131\n", 0xFFFF, true, 0x1131},
	{"HugeNumber", "0xffffffffffffffffffff\n", 0xFFFF, false, 0},
	{"Garbage", "0xZZ\n", 0xFFFF, false, 0},
	{"NoPrefix", "1131\n", 0xFFFF, false, 0},
	{"PrefixOnly", "0x\n", 0xFFFF, false, 0},
	{"Empty", "", 0xFFFF, false, 0},
	{"TwoLineEnds", "0x1131\n\n", 0xFFFF, false, 0},
	{"Decimal", "4401\n", 0xFFFF, false, 0},
	{"SpaceAfter", "0x1131 \n", 0xFFFF, false, 0},
};

class ParseIdFileTest : public testing::TestWithParam<id_case> {};


TEST_P(ParseIdFileTest, ParsesOnlyHexWithinTheWidth)
{
	const id_case& row = GetParam();
	uint32 value = 0xDEADBEEF;
	ASSERT_EQ(ParseIdFile(row.text, row.maximum, &value), row.parses);
	if (row.parses) {
		EXPECT_EQ(value, row.value);
	}
}


INSTANTIATE_TEST_SUITE_P(Ids, ParseIdFileTest, testing::ValuesIn(kIdCases), RowName());


// Gives well-formed, all-zero lines, used to bring a table up to the six lines the parser needs.
std::string
UnusedLines(int count)
{
	std::string lines;
	for (int i = 0; i < count; i++)
		lines += ResourceLine(0, 0, 0);
	return lines;
}


TEST(ParseResourceFileTest, ReadsTheSixBaseRegistersAndIgnoresTheRest)
{
	// The first six lines (1 + 1 + 1 + 3) fill the base registers. The two after them lie past the
	// array, and the last is malformed, so the parse succeeds only if reading stops after six.
	std::string text = ResourceLine(0xF0000000, 0xF00003FF, 0x40200) + UnusedLines(1) +
					   ResourceLine(0x4000000000, 0x400007FFFF, 0x140204) + UnusedLines(3) +
					   ResourceLine(0xFFFE0000, 0xFFFFFFFF, 0x4C000) + "not a resource line\n";
	sysfs_resource resources[kPCIBaseRegisterCount];
	ASSERT_TRUE(ParseResourceFile(text, resources));

	EXPECT_EQ(resources[0].start, 0xF0000000u);
	EXPECT_EQ(resources[0].end, 0xF00003FFu);
	EXPECT_EQ(resources[0].flags, 0x40200u);
	EXPECT_EQ(resources[1].start | resources[1].end | resources[1].flags, 0u);
	// Addresses above 4 GB are kept whole here; DescribeBaseRegister is what turns them away.
	EXPECT_EQ(resources[2].start, 0x4000000000u);
	EXPECT_EQ(resources[2].end, 0x400007FFFFu);
	EXPECT_EQ(resources[2].flags, 0x140204u);
}


struct resource_case : table_row {
	std::string text;
};

class ParseResourceFileRefusalTest : public testing::TestWithParam<resource_case> {};


TEST_P(ParseResourceFileRefusalTest, RefusesMalformedTables)
{
	sysfs_resource resources[kPCIBaseRegisterCount];
	EXPECT_FALSE(ParseResourceFile(GetParam().text, resources));
}


// Apart from Empty and FiveLines, each table has six lines with a single bad one, so only that
// line can cause the refusal. NumberTooWide is 2^64, one more than 64 bits hold, and CutShort ends
// inside its sixth line.
INSTANTIATE_TEST_SUITE_P(
	Malformed, ParseResourceFileRefusalTest,
	testing::Values(
		resource_case{"Empty", ""}, resource_case{"FiveLines", UnusedLines(5)},
		resource_case{"TwoFields", "0x0 0x0\n" + UnusedLines(5)},
		resource_case{"FourFields", "0x0 0x0 0x0 0x0\n" + UnusedLines(5)},
		resource_case{"EndBeforeStart", ResourceLine(0x2000, 0x1FFF, 0x200) + UnusedLines(5)},
		resource_case{"Garbage", UnusedLines(3) + "0xf000 0xf3ff 0x2zz\n" + UnusedLines(2)},
		resource_case{"NumberTooWide", "0x10000000000000000 0x0 0x0\n" + UnusedLines(5)},
		resource_case{"TwoSpaces", "0x0  0x0 0x0\n" + UnusedLines(5)},
		resource_case{"EmptyLine", "\n" + UnusedLines(5)},
		resource_case{"CutShort", UnusedLines(5) + "0x0000000000000000 0x00"}),
	RowName());


// An expected value of all zeros means the resource is left out of the record.
struct bar_case : table_row {
	sysfs_resource resource;
	sysfs_base_register expected;
};

// The end is inclusive, so the size is end - start + 1: 0xF00003FF - 0xF0000000 + 1 = 0x400. A
// resource must lie wholly below 4 GB: one ending at 0xFFFFFFFF is kept, one that starts in the
// same page but runs past it is dropped whole, not clipped. Exactly one of the memory (0x200) and
// port (0x100) bits must be set, and a start of zero counts as unassigned even when the range has
// a length.
const bar_case kBarCases[] = {
	{"Memory32", {0xF0000000, 0xF00003FF, 0x40200}, {0xF0000000, 0x400, 0}},
	{"Memory64Prefetchable",
	 {0xE0000000, 0xE00FFFFF, 0x14220C},
	 {0xE0000000, 0x100000, PCI_address_type_64 | PCI_address_prefetchable}},
	{"Prefetchable32",
	 {0xD0000000, 0xD0FFFFFF, 0x42208},
	 {0xD0000000, 0x1000000, PCI_address_prefetchable}},
	{"IOPorts", {0xE000, 0xE01F, 0x40101}, {0xE000, 0x20, PCI_address_space}},
	{"Unused", {0, 0, 0}, {0, 0, 0}},
	{"AddressAbove32Bits", {0x4000000000, 0x400007FFFF, 0x140204}, {0, 0, 0}},
	{"EndAbove32Bits", {0xFFFFF000, 0x100000FFF, 0x40200}, {0, 0, 0}},
	{"LastPageBelow4G", {0xFFFFF000, 0xFFFFFFFF, 0x40200}, {0xFFFFF000, 0x1000, 0}},
	{"NoType", {0xF0000000, 0xF00003FF, 0x40000}, {0, 0, 0}},
	{"BothTypes", {0xF0000000, 0xF00003FF, 0x40300}, {0, 0, 0}},
	{"Unset", {0xF0000000, 0xF00003FF, 0x20040200}, {0, 0, 0}},
	{"Disabled", {0xF0000000, 0xF00003FF, 0x10040200}, {0, 0, 0}},
	{"AtAddressZero", {0, 0x3FF, 0x40200}, {0, 0, 0}},
};

class DescribeBaseRegisterTest : public testing::TestWithParam<bar_case> {};


TEST_P(DescribeBaseRegisterTest, DescribesOnlyWhatFitsTheRecord)
{
	const bar_case& row = GetParam();
	sysfs_base_register described = DescribeBaseRegister(row.resource);
	EXPECT_EQ(described.address, row.expected.address);
	EXPECT_EQ(described.size, row.expected.size);
	EXPECT_EQ(described.flags, row.expected.flags);
}


INSTANTIATE_TEST_SUITE_P(Resources, DescribeBaseRegisterTest, testing::ValuesIn(kBarCases),
						 RowName());

} // namespace
