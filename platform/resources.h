// String resources. On Windows LoadStr reads the executable's STRINGTABLE;
// natively it reads the tables compiled from the same .def sources and
// registered with RegisterStringTable.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

struct StringResource {
    int id;
    const char* text;
};

// The text of string resource id, or an empty string when there is none.
std::string LoadStr(int id);

// Native builds: makes a table known to LoadStr. Idempotent per table.
void RegisterStringTable(const StringResource* table, size_t count);

}  // namespace platform
