// Both plug-in files export exactly one dynamic symbol: the entry point the host looks up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdio.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/shared_helpers/TableRow.h"

using ::testing::ElementsAre;

namespace {

struct plugin_file : table_row {
	const char* path;
};

// The defined dynamic symbols of a file, as "TYPE NAME", read with the toolchain's nm.
std::vector<std::string>
DefinedDynamicSymbols(const char* path)
{
	std::string command = std::string("'") + NM_PATH + "' -D --defined-only '" + path + "'";
	std::vector<std::string> symbols;
	FILE* output = popen(command.c_str(), "r");
	if (output == nullptr)
		return symbols;

	char line[512];
	while (fgets(line, sizeof(line), output) != nullptr) {
		std::istringstream fields(line);
		std::string address, type, name;
		if (fields >> address >> type >> name)
			symbols.push_back(type + " " + name);
	}
	EXPECT_EQ(pclose(output), 0) << command;
	return symbols;
}


class PluginExportTest : public ::testing::TestWithParam<plugin_file> {};


TEST_P(PluginExportTest, ExportsOnlyTheEntryPoint)
{
	EXPECT_THAT(DefinedDynamicSymbols(GetParam().path),
				ElementsAre("T instantiate_tunecast_addon"));
}


INSTANTIATE_TEST_SUITE_P(Plugins, PluginExportTest,
						 ::testing::Values(plugin_file{"Corvane2k", CORVANE2K_PATH},
										   plugin_file{"Corvane2kSim", CORVANE2K_SIM_PATH}),
						 RowName());

} // namespace
