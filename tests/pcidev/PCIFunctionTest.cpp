// The device server's function and bus link, over a socket pair: the answers a machine gets
// for configuration and register accesses, and what ends a connection.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "chip/SimCard.h"
#include "chip/SimTrace.h"
#include "pcidev/PCIFunction.h"
#include "tests/pcidev/ProxyMessages.h"
#include "tests/shared_helpers/Program.h"
#include "tests/shared_helpers/TableRow.h"

namespace {

const uint32 kBar0 = 0xFEBF0000;

// What a connection gave back: the answers, in order, and how it ended.
struct exchange {
	std::vector<uint64_t> answers;
	bool clean;
	std::string error;
};


int
OpenDescriptors()
{
	int count = 0;
	DIR* folder = opendir("/proc/self/fd");
	while (readdir(folder) != nullptr)
		count++;
	closedir(folder);
	return count;
}


class PCIFunctionTest : public ::testing::Test {
protected:
	void
	SetUp() override
	{
		fCard = SAA713xSimCard::CreateDefault();
		fCard->KeepLog();
	}

	// Sends bytes (and, with the first of them, descriptors), closes the machine's side for
	// writing, serves the connection and collects the answers.
	exchange
	Exchange(const std::string& bytes, const std::vector<int>& descriptors = {})
	{
		int ends[2];
		EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
		Send(ends[0], bytes, descriptors);
		shutdown(ends[0], SHUT_WR);

		SAA713xPCIFunction function(*fCard, fCard->Chip(), fTrace, fRestart);
		BusLink link(ends[1]);
		exchange result;
		result.clean = ServeFunction(link, function, &result.error);

		std::string answers;
		char buffer[4096];
		ssize_t got;
		while ((got = read(ends[0], buffer, sizeof(buffer))) > 0)
			answers.append(buffer, got);
		close(ends[0]);
		EXPECT_EQ(answers.size() % kAnswerBytes, 0u);
		for (size_t at = 0; at + kAnswerBytes <= answers.size(); at += kAnswerBytes) {
			EXPECT_EQ(answers.substr(at, 16), Header(kRet, 8));
			uint64_t value;
			memcpy(&value, answers.data() + at + 16, sizeof(value));
			result.answers.push_back(value);
		}
		return result;
	}

	static void
	Send(int fd, const std::string& bytes, const std::vector<int>& descriptors)
	{
		iovec vector{const_cast<char*>(bytes.data()), bytes.size()};
		msghdr message{};
		message.msg_iov = &vector;
		message.msg_iovlen = 1;
		alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 9)];
		if (!descriptors.empty()) {
			message.msg_control = control;
			message.msg_controllen = CMSG_SPACE(sizeof(int) * descriptors.size());
			cmsghdr* header = CMSG_FIRSTHDR(&message);
			header->cmsg_level = SOL_SOCKET;
			header->cmsg_type = SCM_RIGHTS;
			header->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
			memcpy(CMSG_DATA(header), descriptors.data(), sizeof(int) * descriptors.size());
		}
		EXPECT_EQ(sendmsg(fd, &message, 0), static_cast<ssize_t>(bytes.size()));
	}

	std::unique_ptr<SAA713xSimCard> fCard;
	std::shared_ptr<SAA713xSimTrace> fTrace;
	SAA713xPCIFunction::card_maker fRestart;
};


// The accesses with which firmware and a kernel find, size and place the function, and the
// power state written through the PM capability.
TEST_F(PCIFunctionTest, AnswersConfigurationAsAMachineSizesAndPlacesIt)
{
	struct step {
		std::string message;
		uint64_t answer;
	};
	const std::vector<step> steps = {
		{ConfigMessage(kConfigRead, 0x00, 0, 4), 0x71341131},
		{ConfigMessage(kConfigRead, 0x2C, 0, 4), 0x20011131},
		{ConfigMessage(kConfigWrite, 0x10, 0xFFFFFFFF, 4), 0},
		{ConfigMessage(kConfigRead, 0x10, 0, 4), 0xFFFFFC00}, // 1 KiB, 32-bit memory
		{ConfigMessage(kConfigRead, 0x12, 0, 2), 0xFFFF},
		{ConfigMessage(kConfigWrite, 0x14, 0xFFFFFFFF, 4), 0},
		{ConfigMessage(kConfigRead, 0x14, 0, 4), 0}, // no base register 1
		{ConfigMessage(kConfigWrite, 0x30, 0xFFFFFFFF, 4), 0},
		{ConfigMessage(kConfigRead, 0x30, 0, 4), 0}, // no ROM
		{ConfigMessage(kConfigWrite, 0x10, kBar0 | 0x3FF, 4), 0},
		{ConfigMessage(kConfigRead, 0x10, 0, 4), kBar0},
		{ConfigMessage(kConfigWrite, 0x04, 0xFFFF, 2), 0},
		{ConfigMessage(kConfigRead, 0x04, 0, 2), 0x0547},
		{ConfigMessage(kConfigWrite, 0x3C, 0x0B, 1), 0},
		{ConfigMessage(kConfigRead, 0x3C, 0, 2), 0x010B}, // line written, pin INTA
		{ConfigMessage(kConfigRead, 0x34, 0, 1), 0x40},
		{ConfigMessage(kConfigRead, 0x40, 0, 4), 0x06020001},
		{ConfigMessage(kConfigWrite, 0x44, 0xFF, 1), 0},
		{ConfigMessage(kConfigRead, 0x44, 0, 4), 0x00000003}, // only the state bits
		{Message(kDeviceReset, ""), 0},
		{ConfigMessage(kConfigRead, 0x10, 0, 4), fCard->PCIDevice(0).bar0},
		{ConfigMessage(kConfigRead, 0x3C, 0, 1), 0},
	};
	std::string bytes;
	std::vector<uint64_t> expected;
	for (const step& each : steps) {
		bytes += each.message;
		expected.push_back(each.answer);
	}
	exchange result = Exchange(bytes);
	EXPECT_TRUE(result.clean) << result.error;
	EXPECT_EQ(result.answers, expected);
	EXPECT_EQ(fCard->ConfigByte(0, 0x44), 0x03);
}


// A description may place a 2 KiB window on a 1 KiB boundary; a base register cannot be there,
// and sizing it must give its size.
TEST_F(PCIFunctionTest, BaseRegister0IsAlignedToItsSize)
{
	fCard = SAA713xSimCard::Parse("pci 1131:7134 bar0 0xE0000400 0x800\n", "card.txt", nullptr);
	ASSERT_NE(fCard, nullptr);
	exchange result = Exchange(ConfigMessage(kConfigRead, 0x10, 0, 4) +
							   ConfigMessage(kConfigWrite, 0x10, 0xFFFFFFFF, 4) +
							   ConfigMessage(kConfigRead, 0x10, 0, 4));
	EXPECT_TRUE(result.clean) << result.error;
	EXPECT_EQ(result.answers, (std::vector<uint64_t>{0xE0000000, 0, 0xFFFFF800}));
}


TEST_F(PCIFunctionTest, RegisterAccessesReachTheChipWhereBaseRegister0IsPlaced)
{
	TemporaryFile trace;
	std::string reason;
	fTrace = SAA713xSimTrace::Open(trace.Path(), nullptr, &reason);
	ASSERT_NE(fTrace, nullptr) << reason;
	fCard->Log().SetTrace(fTrace);

	exchange result = Exchange(ConfigMessage(kConfigWrite, 0x10, kBar0, 4) +
							   BarMessage(kBarWrite, kBar0 + 0x1B0, 0x00C0FFEE, 4) +
							   BarMessage(kBarRead, kBar0 + 0x1B0, 0, 4) +
							   BarMessage(kBarRead, kBar0 + 0x1B3, 0, 1) +
							   BarMessage(kBarWrite, kBar0 + 0x2C4, 0x1111111122222222, 8) +
							   BarMessage(kBarRead, kBar0 + 0x2C4, 0, 8));
	EXPECT_TRUE(result.clean) << result.error;
	EXPECT_EQ(result.answers,
			  (std::vector<uint64_t>{0, 0, 0x00C0FFEE, 0x00, 0, 0x1111111122222222}));
	EXPECT_EQ(fCard->Peek(0x1B0, 32), 0x00C0FFEEu);
	EXPECT_EQ(SplitLines(trace.Contents()), (std::vector<std::string>{
												"config write 0x10/4 0xFEBF0000",
												"mmio write 0x1B0/32 0x00C0FFEE REG_GPIO_MODE",
												"mmio read 0x1B0/32 0x00C0FFEE REG_GPIO_MODE",
												"mmio read 0x1B3/8 0x00 REG_GPIO_RESCAN",
												"mmio write 0x2C4/32 0x22222222 REG_CTRL_2C4",
												"mmio write 0x2C8/32 0x11111111 REG_CTRL_2C8",
												"mmio read 0x2C4/32 0x22222222 REG_CTRL_2C4",
												"mmio read 0x2C8/32 0x11111111 REG_CTRL_2C8",
											}));
}


// Between the bed's programs the card starts over; where the machine placed it stays. The
// trace shows the restart as its own line, not as a configuration write.
TEST_F(PCIFunctionTest, AWriteOfByte0xFCStartsTheCardOver)
{
	TemporaryFile trace;
	std::string reason;
	fTrace = SAA713xSimTrace::Open(trace.Path(), nullptr, &reason);
	ASSERT_NE(fTrace, nullptr) << reason;
	std::vector<std::unique_ptr<SAA713xSimCard>> made;
	fRestart = [&made]() {
		made.push_back(SAA713xSimCard::Parse("pci 1131:7133 pmdata 2\n", "card.txt", nullptr));
		return made.back().get();
	};
	exchange result = Exchange(
		ConfigMessage(kConfigWrite, 0x10, kBar0, 4) +
		BarMessage(kBarWrite, kBar0 + 0x1B0, 0x00C0FFEE, 4) +
		ConfigMessage(kConfigWrite, 0xFC, 0x00, 2) + BarMessage(kBarRead, kBar0 + 0x1B0, 0, 4) +
		ConfigMessage(kConfigWrite, 0xFC, 0x5A, 1) + BarMessage(kBarRead, kBar0 + 0x1B0, 0, 4) +
		ConfigMessage(kConfigRead, 0x00, 0, 4) + ConfigMessage(kConfigRead, 0x47, 0, 1) +
		ConfigMessage(kConfigRead, 0x10, 0, 4));
	EXPECT_TRUE(result.clean) << result.error;
	EXPECT_EQ(made.size(), 1u);
	EXPECT_EQ(result.answers,
			  (std::vector<uint64_t>{0, 0, 0, 0x00C0FFEE, 0, 0, 0x71331131, 0x02, kBar0}));
	std::vector<std::string> lines = trace.Lines();
	EXPECT_EQ(std::count(lines.begin(), lines.end(), "restart"), 1) << trace.Contents();
	EXPECT_EQ(std::count(lines.begin(), lines.end(), "config write 0xFC/2 0x00"), 1)
		<< trace.Contents();
	for (const std::string& line : lines)
		EXPECT_EQ(line.rfind("config write 0xFC/1", 0), std::string::npos) << line;
}


// The memory map and the interrupt's descriptors need no answer; their descriptors are closed,
// since about fifty memory maps come in a boot.
TEST_F(PCIFunctionTest, NoticesAreNotAnsweredAndTheirDescriptorsClosed)
{
	int before = OpenDescriptors();
	int events[2] = {eventfd(0, 0), eventfd(0, 0)};
	std::string sysmem = Message(kSyncSysmem, std::string(192, '\0'));
	std::string irq = Message(kSetIrqfd, "");
	int ends[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
	// Each message with its own descriptors, as the machine sends them.
	Send(ends[0], sysmem, {events[0]});
	Send(ends[0], irq, {events[0], events[1]});
	Send(ends[0], ConfigMessage(kConfigRead, 0x02, 0, 2), {});
	shutdown(ends[0], SHUT_WR);
	close(events[0]);
	close(events[1]);

	SAA713xPCIFunction function(*fCard, fCard->Chip(), nullptr);
	BusLink link(ends[1]);
	std::string error;
	EXPECT_TRUE(ServeFunction(link, function, &error)) << error;
	char answer[64];
	EXPECT_EQ(read(ends[0], answer, sizeof(answer)), static_cast<ssize_t>(kAnswerBytes));
	close(ends[0]);
	EXPECT_EQ(OpenDescriptors(), before);
}


// No message of the protocol carries more than eight descriptors: nine end the connection, and
// none of them stays open, neither those received nor those the kernel could not pass on.
TEST_F(PCIFunctionTest, MoreThanEightDescriptorsEndTheConnection)
{
	int before = OpenDescriptors();
	int event = eventfd(0, 0);
	exchange result = Exchange(ConfigMessage(kConfigRead, 0x00, 0, 2), std::vector<int>(9, event));
	close(event);
	EXPECT_FALSE(result.clean);
	EXPECT_EQ(result.error, "a message with more than 8 descriptors");
	EXPECT_TRUE(result.answers.empty());
	EXPECT_EQ(OpenDescriptors(), before);
}


struct malformed_row : table_row {
	malformed_row(const char* name, std::string message, std::string error, bool cut = false)
		: table_row(name), message(std::move(message)), error(std::move(error)), cut(cut)
	{}

	std::string message;
	std::string error;
	bool cut; // the connection ends inside the message
};

class MalformedMessageTest : public PCIFunctionTest,
							 public ::testing::WithParamInterface<malformed_row> {};

// Each bad message comes after two good ones, which are answered, and before a good one (unless
// the connection ends inside it), which is not: the connection ends at the bad message, with one
// line saying why.
TEST_P(MalformedMessageTest, EndsTheConnectionWithOneLine)
{
	const malformed_row& row = GetParam();
	std::string good = ConfigMessage(kConfigRead, 0x00, 0, 2);
	exchange result = Exchange(ConfigMessage(kConfigWrite, 0x10, kBar0, 4) + good + row.message +
							   (row.cut ? "" : good));
	EXPECT_FALSE(result.clean);
	EXPECT_EQ(result.error, row.error);
	EXPECT_EQ(result.answers, (std::vector<uint64_t>{0, 0x1131}));
}

INSTANTIATE_TEST_SUITE_P(
	Messages, MalformedMessageTest,
	::testing::Values(
		malformed_row{"UnknownCommand", Message(9, ""), "unknown command 9"},
		malformed_row{"NegativeCommand", Message(-1, "x"), "unknown command -1"},
		malformed_row{"AnswerFromTheMachine", Message(kRet, std::string(8, '\0')),
					  "an answer where a request was due"},
		malformed_row{"ConfigurationBodyShort", Message(kConfigRead, std::string(11, '\0')),
					  "a configuration read of 11 bytes (12 expected)"},
		malformed_row{"RegisterBodyLong", Message(kBarWrite, std::string(25, '\0')),
					  "a register write of 25 bytes (24 expected)"},
		malformed_row{"MemoryMapShort", Message(kSyncSysmem, std::string(191, '\0')),
					  "a memory map of 191 bytes (192 expected)"},
		malformed_row{"SetInterruptWithABody", Message(kSetIrqfd, std::string(8, '\0')),
					  "a set-interrupt message of 8 bytes (0 expected)"},
		malformed_row{"ResetWithABody", Message(kDeviceReset, std::string(12, '\0')),
					  "a reset of 12 bytes (0 expected)"},
		malformed_row{"BodyLargerThanAnyMessage", Header(kConfigRead, 1ull << 40),
					  "a body of 1099511627776 bytes (at most 192)"},
		malformed_row{"ConfigurationOf3Bytes", ConfigMessage(kConfigWrite, 0, 0, 3),
					  "a configuration write of 3 bytes"},
		malformed_row{"ConfigurationOfNegativeLength", ConfigMessage(kConfigRead, 0, 0, -4),
					  "a configuration read of -4 bytes"},
		malformed_row{"ConfigurationPastTheSpace", ConfigMessage(kConfigRead, 0xFE, 0, 4),
					  "a configuration access past the configuration space (0xFE/4)"},
		malformed_row{"ConfigurationFarPastTheSpace", ConfigMessage(kConfigWrite, 0xFFFFFFFF, 0, 1),
					  "a configuration access past the configuration space (0xFFFFFFFF/1)"},
		malformed_row{"RegisterOf3Bytes", BarMessage(kBarRead, kBar0, 0, 3),
					  "a register read of 3 bytes"},
		malformed_row{"RegisterPastBaseRegister0", BarMessage(kBarRead, kBar0 + 0x400, 0, 1),
					  "a register access at 0xFEBF0400/1 outside base register 0 (0xFEBF0000, "
					  "0x400 bytes)"},
		malformed_row{"RegisterAcrossTheEnd", BarMessage(kBarWrite, kBar0 + 0x3FE, 0, 4),
					  "a register access at 0xFEBF03FE/4 outside base register 0 (0xFEBF0000, "
					  "0x400 bytes)"},
		malformed_row{"RegisterBelowBaseRegister0", BarMessage(kBarRead, kBar0 - 4, 0, 4),
					  "a register access at 0xFEBEFFFC/4 outside base register 0 (0xFEBF0000, "
					  "0x400 bytes)"},
		malformed_row{"RegisterAtTheTopOfTheAddressSpace",
					  BarMessage(kBarRead, 0xFFFFFFFFFFFFFFFCull, 0, 8),
					  "a register access at 0xFFFFFFFFFFFFFFFC/8 outside base register 0 "
					  "(0xFEBF0000, 0x400 bytes)"},
		malformed_row{"IOSpace", BarMessage(kBarRead, kBar0, 0, 4, false),
					  "an I/O-space access at 0xFEBF0000; the function has no I/O space"},
		malformed_row{"HeaderCutShort", Header(kConfigRead, 12).substr(0, 9),
					  "the connection ended inside a message (9 bytes of it came)", true},
		malformed_row{"BodyCutShort", ConfigMessage(kConfigRead, 0, 0, 4).substr(0, 21),
					  "the connection ended inside a message (21 bytes of it came)", true}),
	RowName());

} // namespace
