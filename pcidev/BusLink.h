// The device server's link to the machine that hosts the PCI function: the requests that
// arrive over one connected socket (configuration and base-register accesses, a reset) and the
// answers that go back. One transport implements it; replacing that file changes the protocol.
#ifndef BUS_LINK_H
#define BUS_LINK_H

#include <string>
#include <vector>

#include "platform/Types.h"

enum bus_request_kind {
	BUS_CONFIG_READ,
	BUS_CONFIG_WRITE,
	BUS_REGISTER_READ,
	BUS_REGISTER_WRITE,
	BUS_RESET,
	BUS_NOTICE, // the machine says something that needs neither action nor answer
};

struct bus_request {
	bus_request_kind kind;
	uint64 address; // configuration offset, or the guest-physical address of a register
	uint64 value;   // the value written
	uint32 size;    // bytes
	bool memory;    // a register access in memory space (not I/O space)
	bool answer;    // the machine waits for an answer
};

enum bus_parse_result {
	BUS_PARSED,     // one request, of *used bytes
	BUS_INCOMPLETE, // more bytes are needed
	BUS_MALFORMED,  // *error says what is wrong
};

// Parses the message at the start of data. Checks everything the transport fixes (the
// command, the body's size, the access sizes); the request's address is checked by the
// function it goes to.
bus_parse_result BusParseMessage(const uint8* data, size_t length, size_t* used,
								 bus_request* request, std::string* error);

class BusLink {
public:
	// Takes over the connected socket fd.
	explicit BusLink(int fd);
	BusLink(const BusLink&) = delete;
	BusLink& operator=(const BusLink&) = delete;
	~BusLink();

	// The next request. False at the end of the connection (*error empty when the machine
	// closed it between messages) or when a message cannot be used (*error says why). Any
	// descriptors that come with a message are closed: the function needs none.
	bool Receive(bus_request* request, std::string* error);
	// The answer to the request received last that waits for one.
	bool Answer(uint64 value, std::string* error);
	// Ends the connection.
	void Close();

private:
	bool Fill(std::string* error);

	int fFD;
	std::vector<uint8> fBuffer; // bytes received and not yet parsed
};

#endif // BUS_LINK_H
