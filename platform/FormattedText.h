// printf-style formatting into a string of the length the text needs, for the kernel stand-ins
// and the programs beside the system that build messages before they print them.
#ifndef PLATFORM_FORMATTED_TEXT_H
#define PLATFORM_FORMATTED_TEXT_H

#include <cstdarg>
#include <string>

std::string FormattedText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormattedTextV(const char* format, va_list arguments);

// Text from outside (a file's contents, a link, the environment) as it can be printed in one
// line: control characters as \n, \r, \t or \xHH, and the backslash as \\, so that
// nothing in it can end or rewrite the line.
std::string EscapedText(const std::string& text);

#endif // PLATFORM_FORMATTED_TEXT_H
