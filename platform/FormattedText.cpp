// printf-style formatting into a string.
#include "platform/FormattedText.h"

#include <cctype>
#include <cstdio>


// Formats in two passes, one to measure and one to write, and escapes control characters.
std::string
FormattedText(const char* format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	std::string text = FormattedTextV(format, arguments);
	va_end(arguments);
	return text;
}


std::string
FormattedTextV(const char* format, va_list arguments)
{
	va_list measuring;
	// Measuring uses up a va_list, so it works on a copy and the second pass still has the
	// original.
	va_copy(measuring, arguments);
	int length = vsnprintf(nullptr, 0, format, measuring);
	va_end(measuring);
	std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
	if (length > 0)
		vsnprintf(&text[0], text.size() + 1, format, arguments);
	return text;
}


std::string
EscapedText(const std::string& text)
{
	std::string escaped;
	for (char c : text) {
		// iscntrl needs a non-negative value, and char may be signed. Byte 0x1B comes out as \x1B.
		unsigned char byte = static_cast<unsigned char>(c);
		if (c == '\n')
			escaped += "\\n";
		else if (c == '\r')
			escaped += "\\r";
		else if (c == '\t')
			escaped += "\\t";
		else if (c == '\\')
			escaped += "\\\\";
		else if (iscntrl(byte))
			escaped += FormattedText("\\x%02X", byte);
		else
			escaped += c;
	}
	return escaped;
}
