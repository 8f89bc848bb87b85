// The texts that several end-to-end tests expect from cardtool: the usage text, the three
// lines of a power-state switch, and an EEPROM dump.
#ifndef CARDTOOL_TEXTS_H
#define CARDTOOL_TEXTS_H

#include <cstdio>
#include <string>

// The usage text, with the program name as the invocation path gives it.
inline std::string
UsageText(const std::string& name)
{
	return "Usage: " + name +
		   " [option]\n"
		   "Where [option] can be one of the following:\n\n"
		   "-h, --help\t\tPrints this help text.\n\n"
		   "-i, --info\t\tPrints information about any found device.\n"
		   "-r, --radio Freq\tTurns Radio mode ON, 'Freq' in MHz (ie.: 94.1).\n"
		   "-t, --tv    Freq\tTurns TV Audio mode ON, 'Freq' in MHz (ie.: 163.25).\n"
		   "-R, --RC\t\tRead RC codes.\n\n"
		   "-o, --on\t\tPuts the card into D0 state (ON).\n"
		   "-O, --off\t\tPuts the card into D3 state (OFF).\n"
		   "-X, --reset\t\tDo a full reset of the card.\n";
}


// The three lines of one power-state switch, with the power-management byte before and after
// (as "%x" prints them) and a data byte of 0.
inline std::string
PowerLines(const std::string& before, const std::string& after)
{
	return "PM State = " + before + "\nPM State is now = " + after + "\nAnd PM Data is now = 0x0\n";
}


// The dump of an EEPROM whose first line is given and whose other bytes read 0xFF.
inline std::string
EEPROMDump(const std::string& firstLine)
{
	std::string dump = firstLine;
	for (int offset = 0x10; offset <= 0xF0; offset += 0x10) {
		char header[32];
		snprintf(header, sizeof(header), "EEPROM Dump %02X:", offset);
		dump += header;
		for (int i = 0; i < 16; i++)
			dump += " FF";
		dump += "\n";
	}
	return dump;
}

#endif // CARDTOOL_TEXTS_H
