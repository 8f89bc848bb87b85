// printf-style formatting into a string of the length the text needs, for the kernel stand-ins
// and the programs beside the system that build messages before they print them.
#ifndef PLATFORM_FORMATTED_TEXT_H
#define PLATFORM_FORMATTED_TEXT_H

#include <cstdarg>
#include <string>

std::string FormattedText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormattedTextV(const char* format, va_list arguments);

#endif // PLATFORM_FORMATTED_TEXT_H
