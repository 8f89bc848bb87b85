// Test support: messages of QEMU's multi-process proxy protocol, written down from its layout
// (a 16-byte header of command, padding and body size; then the body) and not taken from the
// server's code, so that a wrong offset in the server fails instead of agreeing with itself.
#ifndef PROXY_MESSAGES_H
#define PROXY_MESSAGES_H

#include <cstdint>
#include <cstring>
#include <string>

const int32_t kSyncSysmem = 0;
const int32_t kRet = 1;
const int32_t kConfigWrite = 2;
const int32_t kConfigRead = 3;
const int32_t kBarWrite = 4;
const int32_t kBarRead = 5;
const int32_t kSetIrqfd = 6;
const int32_t kDeviceReset = 7;

const size_t kAnswerBytes = 24;


template <typename T>
void
Append(std::string* bytes, T value)
{
	bytes->append(reinterpret_cast<const char*>(&value), sizeof(value));
}


inline std::string
Header(int32_t command, uint64_t size)
{
	std::string bytes;
	Append(&bytes, command);
	Append(&bytes, int32_t(0));
	Append(&bytes, size);
	return bytes;
}


inline std::string
Message(int32_t command, const std::string& body)
{
	return Header(command, body.size()) + body;
}


inline std::string
ConfigMessage(int32_t command, uint32_t offset, uint32_t value, int32_t length)
{
	std::string body;
	Append(&body, offset);
	Append(&body, value);
	Append(&body, length);
	return Message(command, body);
}


inline std::string
BarMessage(int32_t command, uint64_t address, uint64_t value, uint32_t size, bool memory = true)
{
	std::string body;
	Append(&body, address);
	Append(&body, value);
	Append(&body, size);
	body += static_cast<char>(memory ? 1 : 0);
	body.append(3, '\0');
	return Message(command, body);
}

#endif // PROXY_MESSAGES_H
