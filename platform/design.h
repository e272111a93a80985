// Window designs: a text description of a component tree and its published
// properties, in the form
//
//   object Form1: TForm1
//     Caption = 'SelfExtractor'
//     BorderIcons = [biSystemMenu, biMinimize, biMaximize]
//     Font.Name = 'MS Sans Serif'
//     Font.Height = -11
//     OnCreate = FormCreate
//     object Memo1: TMemo
//       Lines.Strings = (
//         'First line'
//         'A long line split ' +
//           'in two'
//         ''
//         'Tab'#9'and quote '''
//       )
//     end
//     object BackupFile1: TBackupFile
//       Version = '5.10'
//       BackupMode = bmAll
//       RestoreFullPath = True
//       OnProgress = BackupFile1Progress
//     end
//   end
//
// Syntax:
// - Identifiers (property, class, enumeration, method names, True/False,
//   object/end) are matched without regard to case. A property name may
//   contain dots ("Font.Name"): it is looked up as one name in the class's
//   PropertyList, so a nested property is simply a PropInfo whose name has a
//   dot.
// - Integers: decimal with an optional minus sign (32-bit signed range), or
//   $ and up to 8 hex digits (the 32-bit pattern, so $FFFFFFFF is -1). An
//   Integer property may also name one of its idents (clNavy).
// - Strings: pieces of 'quoted text' ('' for a quote) and #nnn character
//   codes (0-255), written next to each other ('a'#13#10'b') or joined with
//   + (also across lines).
// - String lists: ( item item ... ), each item a string as above. The
//   property is written "Lines.Strings = (...)"; "Lines = (...)" is read
//   too: a name ending in ".Strings" that is not itself declared falls back
//   to the declared string-list property without the suffix.
// - Sets: [a, b] or [] with member names of the set's names.
// - Events: the name of a published method of the root (DefineMethods).
//
// Reading sets each property in the order it appears; nested objects are
// created by class name (RegisterComponentClass), owned by the root, named,
// parented to the enclosing object (SetParentComponent) and events are bound
// by name to the root's published methods. A nested object whose name the
// root already owns (a control the form made itself) is reused when its
// class matches. Once the whole design is read, Loaded() is called on every
// component read, the root last.
//
// Writing stores the properties in declared order, leaving out empty
// strings, empty string lists, unassigned events (and events set in code
// from a callable without a method name, which cannot be named in a design)
// and values equal to a declared default. Name goes into the "object" line.
// The root's components follow, each under the component its
// GetParentComponent names (under the root when it names none).
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "component.h"
#include "sysutils.h"

namespace platform {

// Raised for a malformed design, an unknown class, property, enumeration
// name or method, or a value of the wrong kind; the message begins with
// "Line N: ".
class EReadError : public Exception {
public:
    using Exception::Exception;
};

enum class PropKind { Integer, Boolean, String, Enumeration, Strings, Set, Event };

// A property value as a design holds it.
struct PropValue {
    PropKind kind = PropKind::Integer;
    long long integer = 0;           // Integer; Enumeration ordinal; Set bit mask (bit i = names[i])
    bool boolean = false;            // Boolean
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
    // root's published method (as MethodList stored it). May raise
    // Exception (the reader adds the line).
    std::function<void(TComponent&, const PropValue&, const std::any& handler)> set;
    // A declared default (Integer, Boolean as 0/1, Enumeration ordinal, Set
    // mask): a value equal to it is not written.
    std::optional<long long> defaultValue;
    // Integer only: names for particular values (clNavy = $800000), read
    // in place of a number and written in place of the value they name.
    std::vector<std::pair<std::string, long long>> idents;
};

class PropertyList {
public:
    void Add(PropInfo info) { items_.push_back(std::move(info)); }
    const std::vector<PropInfo>& Items() const { return items_; }
    // The property of that name (any case), or nullptr.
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
    // Publishes obj->method under name, with the method's own signature:
    //   methods.Add("SpeedButton1Click", this, &TForm1::SpeedButton1Click);
    template <class T, class R, class... A>
    void Add(const std::string& name, T* obj, R (T::*method)(A...)) {
        Add<R(A...)>(name, std::function<R(A...)>(
                               [obj, method](A... args) -> R { return (obj->*method)(std::forward<A>(args)...); }));
    }
    // The handler published under that name (any case), or nullptr.
    const std::any* Find(const std::string& name) const;

private:
    struct Item {
        std::string name;
        std::any handler;
    };
    std::vector<Item> items_;
};

using ComponentFactory = std::function<std::unique_ptr<TComponent>(TComponent* owner)>;
// Makes a class creatable by name from a design. Registering a name again
// replaces its factory.
void RegisterComponentClass(const std::string& className, ComponentFactory factory);
// Registers T, whose constructor takes the owner, under className:
//   RegisterComponentClass<TBackupFile>("TBackupFile");
template <class T>
void RegisterComponentClass(const std::string& className) {
    RegisterComponentClass(className,
                           [](TComponent* owner) -> std::unique_ptr<TComponent> { return std::make_unique<T>(owner); });
}

// Reads a design into root: the "object Name: Class" line must name root's
// class; its name becomes root's Name; then its properties and nested
// objects. Raises EReadError ("Line N: ...") for any fault; what was read
// before the fault stays set and the components created stay owned by root.
void ReadDesign(TComponent& root, const std::string& text);
// Writes root and the components it owns as a design.
std::string WriteDesign(TComponent& root);

// --- Helpers for DefineProperties. Get and Set are member function pointers
// of T (or callables taking T&); the value types convert as shown.

namespace detail {
// Nested objects deeper than this are refused: the reader recurses once per
// level, and no real window nests its controls anywhere near as deep.
constexpr int kMaxDepth = 32;
// Names in designs are compared without regard to case.
bool SameText(const std::string& a, const std::string& b);
std::string Lower(std::string s);

// The names of the members of a set mask, in bit order.
inline std::vector<std::string> SetMembers(const std::vector<std::string>& names, long long mask) {
    std::vector<std::string> members;
    for (size_t i = 0; i < names.size() && i < 63; ++i)
        if (mask & (1LL << i)) members.push_back(names[i]);
    return members;
}

// A property whose value a design carries as PropValue::integer (Integer,
// Boolean, Enumeration ordinal, Set mask): get's result converts to an
// integer, and set receives it back as the type get returns.
template <class T, class Get, class Set>
PropInfo OrdinalProperty(std::string name, PropKind kind, std::vector<std::string> names, Get get, Set set,
                         std::optional<long long> def) {
    PropInfo p{std::move(name), kind, std::move(names), nullptr, nullptr, def, {}};
    p.get = [get, kind, names = p.names](TComponent& c) {
        PropValue v;
        v.kind = kind;
        v.integer = static_cast<long long>(std::invoke(get, static_cast<T&>(c)));
        v.boolean = v.integer != 0;
        if (kind == PropKind::Enumeration && v.integer >= 0 && v.integer < static_cast<long long>(names.size()))
            v.text = names[static_cast<size_t>(v.integer)];
        if (kind == PropKind::Set) v.items = SetMembers(names, v.integer);
        return v;
    };
    p.set = [set, kind](TComponent& c, const PropValue& v, const std::any&) {
        using V = std::decay_t<std::invoke_result_t<Get, T&>>;
        const long long value = kind == PropKind::Boolean ? (v.boolean ? 1 : 0) : v.integer;
        std::invoke(set, static_cast<T&>(c), static_cast<V>(value));
    };
    return p;
}
}  // namespace detail

// Integer property (32-bit in a design): get returns an integer type, set
// takes one.
template <class T, class Get, class Set>
PropInfo IntegerProperty(std::string name, Get get, Set set, std::optional<long long> def = std::nullopt) {
    return detail::OrdinalProperty<T>(std::move(name), PropKind::Integer, {}, get, set, def);
}

template <class T, class Get, class Set>
PropInfo BooleanProperty(std::string name, Get get, Set set, std::optional<bool> def = std::nullopt) {
    std::optional<long long> d;
    if (def) d = *def ? 1 : 0;
    return detail::OrdinalProperty<T>(std::move(name), PropKind::Boolean, {}, get, set, d);
}

// Enumeration property: names in ordinal order; get returns the enum (or
// an integer), set takes it.
template <class T, class Get, class Set>
PropInfo EnumProperty(std::string name, std::vector<std::string> names, Get get, Set set,
                      std::optional<long long> defaultOrdinal = std::nullopt) {
    return detail::OrdinalProperty<T>(std::move(name), PropKind::Enumeration, std::move(names), get, set,
                                      defaultOrdinal);
}

// Set property: member names in bit order; get returns the bit mask (bit i
// set = names[i] present), set takes it. At most 63 members.
template <class T, class Get, class Set>
PropInfo SetProperty(std::string name, std::vector<std::string> names, Get get, Set set,
                     std::optional<long long> defaultMask = std::nullopt) {
    return detail::OrdinalProperty<T>(std::move(name), PropKind::Set, std::move(names), get, set, defaultMask);
}

template <class T, class Get, class Set>
PropInfo StringProperty(std::string name, Get get, Set set) {
    PropInfo p{std::move(name), PropKind::String, {}, nullptr, nullptr, {}, {}};
    p.get = [get](TComponent& c) {
        PropValue v;
        v.kind = PropKind::String;
        v.text = std::invoke(get, static_cast<T&>(c));
        return v;
    };
    p.set = [set](TComponent& c, const PropValue& v, const std::any&) { std::invoke(set, static_cast<T&>(c), v.text); };
    return p;
}

// String-list property: get returns a std::vector<std::string> (or a
// reference to one), set takes one.
template <class T, class Get, class Set>
PropInfo StringsProperty(std::string name, Get get, Set set) {
    PropInfo p{std::move(name), PropKind::Strings, {}, nullptr, nullptr, {}, {}};
    p.get = [get](TComponent& c) {
        PropValue v;
        v.kind = PropKind::Strings;
        v.items = std::invoke(get, static_cast<T&>(c));
        return v;
    };
    p.set = [set](TComponent& c, const PropValue& v, const std::any&) { std::invoke(set, static_cast<T&>(c), v.items); };
    return p;
}

// Event property over a TEvent member of T. Reading binds the root's
// published method of that name; a method of another signature raises
// Exception (the reader reports it with the line).
template <class T, class Sig>
PropInfo EventProperty(std::string name, TEvent<Sig> T::*member) {
    PropInfo p{std::move(name), PropKind::Event, {}, nullptr, nullptr, {}, {}};
    p.get = [member](TComponent& c) {
        PropValue v;
        v.kind = PropKind::Event;
        const TEvent<Sig>& e = static_cast<T&>(c).*member;
        if (e.Assigned()) v.text = e.MethodName();
        return v;
    };
    p.set = [member](TComponent& c, const PropValue& v, const std::any& handler) {
        const auto* fn = std::any_cast<std::function<Sig>>(&handler);
        if (!fn) throw Exception("Method " + v.text + " does not have the event's parameters");
        static_cast<T&>(c).*member = TEvent<Sig>(*fn, v.text);
    };
    return p;
}

}  // namespace platform
