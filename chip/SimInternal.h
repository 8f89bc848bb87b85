// What the simulated card's source files share among themselves: positions and errno names as
// text, and reading a card description.
#ifndef SIM_INTERNAL_H
#define SIM_INTERNAL_H

#include <sys/stat.h>

#include <string>

#include "platform/Types.h"

struct sim_pci_device;

// The largest card description file that is read.
const size_t kSimMaxDescriptionSize = 1024 * 1024;

// #pragma mark - Text (SimText.cpp)

// BB:DD.F, as lspci shows a position.
std::string SimPositionText(uint8 bus, uint8 device, uint8 function);

// "EACCES" for EACCES; null for a value outside the table.
const char* SimErrnoName(int error);
// The value for a name of the table, or 0.
int SimErrnoValue(const std::string& name);

// #pragma mark - Devices, descriptions and the driver

// A function of vendor 0x1131 with device id 0x7130, 0x7133, 0x7134 or 0x7135.
bool SimIsSAA713x(const sim_pci_device& device);

// Reads a card description: a regular file of at most kSimMaxDescriptionSize bytes, opened so
// that it never waits. False, with *error as "FILE: reason", for anything else; *info
// describes the file read.
bool SimReadDescription(const std::string& fileName, std::string* text, struct stat* info,
						std::string* error);

#endif // SIM_INTERNAL_H
