// Test support: the row of a parameterised table, which carries its name. The table's
// instantiation takes RowName() as its name generator, so each test is named after its row,
// and a failing row prints as its name instead of the row's bytes.
#ifndef TABLE_ROW_H
#define TABLE_ROW_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// A row begins with its name: {"Name", fields...}. The constructor takes it without braces of
// its own.
struct table_row {
	table_row(const char* rowName = nullptr) : name(rowName) {}

	const char* name;
};


inline std::ostream&
operator<<(std::ostream& stream, const table_row& row)
{
	return stream << row.name;
}


// The name generator of a table of rows derived from table_row.
struct RowName {
	template <typename Row>
	std::string
	operator()(const testing::TestParamInfo<Row>& info) const
	{
		return info.param.name;
	}
};

#endif // TABLE_ROW_H
