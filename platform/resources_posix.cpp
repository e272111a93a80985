/*
 * Keeps the string tables and named texts registered at start-up in two process-wide registries
 * and answers lookups from them: LoadStr searches the tables in registration order,
 * LoadResourceText a map by name.
 */
#include <map>
#include <vector>

#include "resources.h"
#include "sysutils.h"

namespace platform {

namespace {
struct Table {
    const StringResource* entries;
    size_t count;
};
// A function-local static is built on its first call, so a registration made during another file's
// static initialization still finds it.
std::vector<Table>& Tables() {
    static std::vector<Table> tables;
    return tables;
}
std::map<std::string, std::string>& Texts() {
    static std::map<std::string, std::string> texts;
    return texts;
}
}  // namespace

void RegisterStringTable(const StringResource* table, size_t count) {
    for (const Table& t : Tables())
        if (t.entries == table) return;
    Tables().push_back({table, count});
}

std::string LoadStr(int id) {
    for (const Table& t : Tables())
        for (size_t i = 0; i < t.count; ++i)
            if (t.entries[i].id == id) return t.entries[i].text;
    return std::string();
}

void RegisterResourceText(const std::string& name, std::string text) { Texts()[name] = std::move(text); }

std::string LoadResourceText(const std::string& name) {
    auto it = Texts().find(name);
    if (it == Texts().end()) throw Exception("Resource " + name + " not found");
    return it->second;
}

}  // namespace platform
