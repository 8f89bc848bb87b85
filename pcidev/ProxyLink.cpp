// The bus link over QEMU's multi-process device protocol (the proxy device of QEMU 7.2): each
// message is a 16-byte header (command, 4 bytes of padding, the body's size as 64 bits), then
// the body, in the host's byte order; descriptors ride along as SCM_RIGHTS. The protocol is
// QEMU's own and marked experimental, so all of it stays in this file.
#include "pcidev/BusLink.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/FormattedText.h"

namespace {

// Turns the byte stream of a socket into bus requests and sends the answers back. Receive tries
// BusParseMessage on the front of fBuffer and calls Fill for more bytes until one message is
// whole, then removes just that message. The parser checks a body's size against its command
// before reading fields from it, and reports incomplete, malformed or parsed. Descriptors that
// arrive with the data are closed, as nothing here uses them. Answer writes one fixed-size reply
// and has to follow the request it belongs to, since a reply carries no identification.
enum proxy_command {
	PROXY_SYNC_SYSMEM = 0, // the guest's memory map, with its descriptors: no answer
	PROXY_RET = 1,         // an answer: one 64-bit value
	PROXY_PCI_CFGWRITE = 2,
	PROXY_PCI_CFGREAD = 3,
	PROXY_BAR_WRITE = 4,
	PROXY_BAR_READ = 5,
	PROXY_SET_IRQFD = 6, // the interrupt's event descriptors: no answer
	PROXY_DEVICE_RESET = 7,
};

const size_t kHeaderSize = 16;
const size_t kHeaderCommand = 0; // int32
const size_t kHeaderSize64 = 8;  // uint64: the body's size
// The largest body the protocol has, the memory map's: eight addresses, sizes and offsets.
const uint64 kSysmemBodySize = 192;
const uint64 kMaxBodySize = kSysmemBodySize;
const int kMaxDescriptors = 8;

// Configuration access: uint32 offset, uint32 value, int32 length.
const size_t kConfigBodySize = 12;
const size_t kConfigOffset = 0;
const size_t kConfigValue = 4;
const size_t kConfigLength = 8;

// Base-register access: uint64 address, uint64 value, uint32 size, uint8 memory, padding.
const size_t kBarBodySize = 24;
const size_t kBarAddress = 0;
const size_t kBarValue = 8;
const size_t kBarSize = 16;
const size_t kBarMemory = 20;

const size_t kAnswerSize = kHeaderSize + sizeof(uint64);
// Bounds one read, not a message: Fill appends, so a message may arrive in pieces and one read may
// bring several.
const size_t kReceiveChunk = 4096;


template <typename T>
T
Field(const uint8* data, size_t offset)
{
	// Copied instead of read through a cast pointer, because the byte buffer promises no alignment
	// for T.
	T value;
	memcpy(&value, data + offset, sizeof(value));
	return value;
}


template <typename T>
void
Put(uint8* data, size_t offset, T value)
{
	memcpy(data + offset, &value, sizeof(value));
}


const char*
CommandName(int32 command)
{
	switch (command) {
	case PROXY_PCI_CFGWRITE:
		return "configuration write";
	case PROXY_PCI_CFGREAD:
		return "configuration read";
	case PROXY_BAR_WRITE:
		return "register write";
	case PROXY_BAR_READ:
		return "register read";
	case PROXY_SYNC_SYSMEM:
		return "memory map";
	case PROXY_SET_IRQFD:
		return "set-interrupt message";
	case PROXY_DEVICE_RESET:
		return "reset";
	}
	return "message";
}


bus_parse_result
Malformed(std::string* error, const std::string& what)
{
	*error = what;
	return BUS_MALFORMED;
}


// A message's body has the one size its command fixes.
bus_parse_result
CheckSize(int32 command, uint64 size, uint64 expected, std::string* error)
{
	if (size == expected)
		return BUS_PARSED;
	return Malformed(error,
					 FormattedText("a %s of %llu bytes (%llu expected)", CommandName(command),
								   static_cast<unsigned long long>(size),
								   static_cast<unsigned long long>(expected)));
}


bus_parse_result
ParseConfig(int32 command, const uint8* body, uint64 size, bus_request* request, std::string* error)
{
	if (CheckSize(command, size, kConfigBodySize, error) != BUS_PARSED)
		return BUS_MALFORMED;
	int32 length = Field<int32>(body, kConfigLength);
	// Checked while still signed, so a negative length is refused before the conversion to uint32
	// below.
	if (length != 1 && length != 2 && length != 4) {
		return Malformed(error, FormattedText("a %s of %d bytes", CommandName(command), length));
	}
	request->kind = command == PROXY_PCI_CFGREAD ? BUS_CONFIG_READ : BUS_CONFIG_WRITE;
	request->address = Field<uint32>(body, kConfigOffset);
	request->value = Field<uint32>(body, kConfigValue);
	request->size = static_cast<uint32>(length);
	request->answer = true;
	return BUS_PARSED;
}


bus_parse_result
ParseBar(int32 command, const uint8* body, uint64 size, bus_request* request, std::string* error)
{
	if (CheckSize(command, size, kBarBodySize, error) != BUS_PARSED)
		return BUS_MALFORMED;
	uint32 width = Field<uint32>(body, kBarSize);
	// Unlike configuration accesses, these may be 8 bytes wide.
	if (width != 1 && width != 2 && width != 4 && width != 8)
		return Malformed(error, FormattedText("a %s of %u bytes", CommandName(command), width));
	request->kind = command == PROXY_BAR_READ ? BUS_REGISTER_READ : BUS_REGISTER_WRITE;
	request->address = Field<uint64>(body, kBarAddress);
	request->value = Field<uint64>(body, kBarValue);
	request->size = width;
	request->memory = body[kBarMemory] != 0;
	request->answer = true;
	return BUS_PARSED;
}

} // namespace


bus_parse_result
BusParseMessage(const uint8* data, size_t length, size_t* used, bus_request* request,
				std::string* error)
{
	if (length < kHeaderSize)
		return BUS_INCOMPLETE;
	int32 command = Field<int32>(data, kHeaderCommand);
	uint64 size = Field<uint64>(data, kHeaderSize64);
	// Checked before waiting for the body: otherwise a huge size would keep Receive collecting
	// bytes for a message that never completes. It also keeps kHeaderSize + size from overflowing.
	if (size > kMaxBodySize) {
		return Malformed(error, FormattedText("a body of %llu bytes (at most %llu)",
											  static_cast<unsigned long long>(size),
											  static_cast<unsigned long long>(kMaxBodySize)));
	}
	// The header check above keeps this subtraction from wrapping. With 20 bytes here and a
	// 12-byte body, 4 is less than 12, so the caller has to come back with 28; *used and *request
	// are still untouched.
	if (length - kHeaderSize < size)
		return BUS_INCOMPLETE;

	*request = bus_request{BUS_NOTICE, 0, 0, 0, false, false};
	*used = kHeaderSize + size;
	const uint8* body = data + kHeaderSize;
	switch (command) {
	// The request stays the BUS_NOTICE set above, with answer false: the message is consumed and
	// nothing is sent back.
	case PROXY_SYNC_SYSMEM:
		return CheckSize(command, size, kSysmemBodySize, error);
	case PROXY_SET_IRQFD:
		return CheckSize(command, size, 0, error);
	case PROXY_DEVICE_RESET:
		request->kind = BUS_RESET;
		request->answer = true;
		return CheckSize(command, size, 0, error);
	case PROXY_PCI_CFGWRITE:
	case PROXY_PCI_CFGREAD:
		return ParseConfig(command, body, size, request, error);
	case PROXY_BAR_WRITE:
	case PROXY_BAR_READ:
		return ParseBar(command, body, size, request, error);
	case PROXY_RET:
		return Malformed(error, "an answer where a request was due");
	}
	return Malformed(error, FormattedText("unknown command %d", command));
}


// #pragma mark - The link


BusLink::BusLink(int fd) : fFD(fd) {}


BusLink::~BusLink()
{
	Close();
}


void
BusLink::Close()
{
	if (fFD >= 0)
		close(fFD);
	// Makes a second call do nothing. ServeFunction closes the link and the destructor calls Close
	// again, when the number could already belong to another descriptor.
	fFD = -1;
}


bool
BusLink::Receive(bus_request* request, std::string* error)
{
	error->clear();
	for (;;) {
		size_t used = 0;
		// Parsing comes before reading, because an earlier read may have left a whole message in
		// the buffer; waiting on the socket first could then block while the machine waits for its
		// answer.
		switch (BusParseMessage(fBuffer.data(), fBuffer.size(), &used, request, error)) {
		case BUS_PARSED:
			fBuffer.erase(fBuffer.begin(), fBuffer.begin() + used);
			return true;
		case BUS_MALFORMED:
			return false;
		case BUS_INCOMPLETE:
			break;
		}
		if (!Fill(error))
			return false;
	}
}


// Appends what the socket has to the buffer, closing the descriptors that come with it.
bool
BusLink::Fill(std::string* error)
{
	uint8 chunk[kReceiveChunk];
	// The CMSG macros read cmsghdr structures in place, hence the alignment. CMSG_SPACE counts the
	// header and padding along with the descriptors.
	alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptors)];
	iovec vector{chunk, sizeof(chunk)};
	msghdr message{};
	message.msg_iov = &vector;
	message.msg_iovlen = 1;
	message.msg_control = control;
	message.msg_controllen = sizeof(control);
	ssize_t got;
	do {
		got = recvmsg(fFD, &message, MSG_CMSG_CLOEXEC);
	} while (got < 0 && errno == EINTR);
	if (got < 0) {
		*error = FormattedText("cannot receive (%s)", strerror(errno));
		return false;
	}
	// Runs before the checks below, so the descriptors already received are closed even when the
	// message is then refused.
	for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
		 header = CMSG_NXTHDR(&message, header)) {
		if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
			continue;
		// cmsg_len includes the control header: what remains for two 4-byte descriptors is 8
		// bytes, giving a count of 2.
		size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
		for (size_t i = 0; i < count; i++)
			close(Field<int>(CMSG_DATA(header), i * sizeof(int)));
	}
	if ((message.msg_flags & MSG_CTRUNC) != 0) {
		*error = FormattedText("a message with more than %d descriptors", kMaxDescriptors);
		return false;
	}
	// Zero bytes mean the peer has closed. With nothing buffered *error stays empty, which is how
	// callers tell a normal end from a failure; leftover bytes mean a message was cut off.
	if (got == 0) {
		if (!fBuffer.empty()) {
			*error = FormattedText("the connection ended inside a message (%zu bytes of it came)",
								   fBuffer.size());
		}
		return false;
	}
	fBuffer.insert(fBuffer.end(), chunk, chunk + got);
	return true;
}


bool
BusLink::Answer(uint64 value, std::string* error)
{
	// Zeroed so that the 4 padding bytes of the header go out as 0. The reply is 16 bytes of
	// header and 8 of value.
	uint8 answer[kAnswerSize] = {};
	Put<int32>(answer, kHeaderCommand, PROXY_RET);
	Put<uint64>(answer, kHeaderSize64, sizeof(uint64));
	Put<uint64>(answer, kHeaderSize, value);
	size_t sent = 0;
	while (sent < sizeof(answer)) {
		// send may take only part: after 10 of the 24 bytes the loop continues with the other 14.
		// MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end
		// the process.
		ssize_t done = send(fFD, answer + sent, sizeof(answer) - sent, MSG_NOSIGNAL);
		if (done < 0 && errno == EINTR)
			continue;
		if (done < 0) {
			*error = FormattedText("cannot answer (%s)", strerror(errno));
			return false;
		}
		sent += static_cast<size_t>(done);
	}
	return true;
}
