// Window designs: a text description of a component tree and its published
// properties, in the form
//
//   object Form1: TForm1
//     Caption = 'SelfExtractor'
//     OnCreate = FormCreate
//     object BackupFile1: TBackupFile
//       Version = '5.10'
//       BackupMode = bmAll
//       RestoreFullPath = True
//       OnProgress = BackupFile1Progress
//     end
//   end
//
// Values: integers, 'strings' (with '' for a quote; #nn character codes
// joined with + or directly), identifiers (enumeration names, True/False,
// method names for events), string lists ( 'a' 'b' ), and sets [a, b].
// Reading sets each property in the order it appears; nested objects are
// created by class name (RegisterComponentClass), owned by the root, parented
// to the enclosing object, and events are bound by name to the root's
// published methods. Writing stores the properties in declared order,
// leaving out empty strings and unassigned events.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "component.h"
#include "sysutils.h"

namespace platform {

// Raised for a malformed design, an unknown class, property, enumeration
// name or method; the message names the line.
class EReadError : public Exception {
public:
    using Exception::Exception;
};

enum class PropKind { Integer, Boolean, String, Enumeration, Strings, Set, Event };

// A property value as a design holds it.
struct PropValue {
    PropKind kind = PropKind::Integer;
    long long integer = 0;
    bool boolean = false;
    std::string text;                // String; Enumeration name; Event method name
    std::vector<std::string> items;  // Strings; Set member names
};

// One published property of a class: kind, accessors, and (for an
// enumeration or set) the value names in ordinal order.
struct PropInfo {
    std::string name;
    PropKind kind;
    std::vector<std::string> names;
    std::function<PropValue(TComponent&)> get;
    // For events, the value's text is the method name and handler holds the
    // root's published method (as MethodList stored it).
    std::function<void(TComponent&, const PropValue&, const std::any& handler)> set;
};

class PropertyList {
public:
    void Add(PropInfo info) { items_.push_back(std::move(info)); }
    const std::vector<PropInfo>& Items() const { return items_; }
    const PropInfo* Find(const std::string& name) const;

private:
    std::vector<PropInfo> items_;
};

// Published methods of a root component, by name. A handler is stored as a
// std::function of the event's exact signature.
class MethodList {
public:
    template <class Sig>
    void Add(const std::string& name, std::function<Sig> handler) {
        items_.push_back({name, std::any(std::move(handler))});
    }
    const std::any* Find(const std::string& name) const;

private:
    struct Item {
        std::string name;
        std::any handler;
    };
    std::vector<Item> items_;
};

using ComponentFactory = std::function<std::unique_ptr<TComponent>(TComponent* owner)>;
// Makes a class creatable by name from a design. Idempotent.
void RegisterComponentClass(const std::string& className, ComponentFactory factory);

// Reads a design into root (its own properties, then nested objects).
// Raises EReadError.
void ReadDesign(TComponent& root, const std::string& text);
// Writes root and the components it owns as a design.
std::string WriteDesign(TComponent& root);

}  // namespace platform
