// String and data resources. On Windows LoadStr reads the executable's
// STRINGTABLE and LoadResourceText its RCDATA; natively they read the tables
// and texts compiled from the same sources and registered at start-up.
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

// The bytes of the data resource called name (RCDATA on Windows, such as a
// window design). Raises Exception("Resource <name> not found") when the
// program carries none of that name.
std::string LoadResourceText(const std::string& name);

// Native builds: makes text known to LoadResourceText under name (a later
// registration of the same name replaces it). Ignored on Windows, where
// the resource compiler puts the data into the executable.
void RegisterResourceText(const std::string& name, std::string text);

}  // namespace platform
