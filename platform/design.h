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

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// A published method: a std::function of an event's exact signature, kept
// without its type; Get<Sig>() gives it back only for that signature.
class PublishedMethod {
public:
    template <class Sig>
    explicit PublishedMethod(std::function<Sig> f)
        : fn_(std::make_unique<const std::function<Sig>>(std::move(f)).release(), &Delete<Sig>),
          signature_(&SignatureTag<Sig>) {}
    template <class Sig>
    const std::function<Sig>* Get() const {
        return signature_ == &SignatureTag<Sig> ? static_cast<const std::function<Sig>*>(fn_.get()) : nullptr;
    }

private:
    // One function per signature: its address tells signatures apart
    // without run-time type information, whose checks for the classes of
    // std::function are large.
    template <class Sig>
    static void SignatureTag() {}
    // Owned alone, with a plain deleter: a shared pointer would bring a
    // control block class with its virtual functions and type names for
    // every signature.
    template <class Sig>
    static void Delete(const void* fn) {
        std::default_delete<const std::function<Sig>>()(static_cast<const std::function<Sig>*>(fn));
    }
    std::unique_ptr<const void, void (*)(const void*)> fn_;
    void (*signature_)();
};

namespace detail {
// The accessor a property helper was given (a member function or data
// member pointer, or a lambda without captures), kept as plain bytes so a
// property needs no allocation and no type-erased wrapper of its own.
class Accessor {
public:
    Accessor() = default;
    template <class F>
    static Accessor Of(const F& f) {
        static_assert(std::is_trivially_copyable_v<F> && sizeof(F) <= kSize && alignof(F) <= kAlign,
                      "a property accessor is a member pointer or a lambda without captures");
        Accessor a;
        ::new (static_cast<void*>(a.bytes_)) F(f);
        return a;
    }
    template <class F>
    const F& As() const {
        return *std::launder(reinterpret_cast<const F*>(bytes_));
    }

private:
    static constexpr size_t kSize = 16;  // a member function pointer on 64-bit targets
    static constexpr size_t kAlign = 8;
    alignas(kAlign) unsigned char bytes_[kSize];
};

// Typed calls of an accessor, one instance per accessor type (not per
// property). Read fills what the property carries (integer, text or items)
// into out; write takes it from in (and, for an event, the handler).
using ReadFn = void (*)(const Accessor& get, TComponent& c, PropValue& out);
using WriteFn = void (*)(const Accessor& set, TComponent& c, const PropValue& in, const PublishedMethod* handler);
}  // namespace detail

// A name for a particular value of an Integer property; the name is a
// literal (or otherwise outlives the property).
struct Ident {
    const char* name;
    long long value;
};

// One published property of a class: kind, accessors, and (for an
// enumeration or set) the value names in ordinal order.
struct PropInfo {
    // Literals, as the helpers below are given them.
    const char* name = "";
    PropKind kind = PropKind::Integer;
    std::vector<const char*> names;
    // A declared default (Integer, Boolean as 0/1, Enumeration ordinal, Set
    // mask): a value equal to it is not written.
    std::optional<long long> defaultValue;
    // Integer only: names for particular values (clNavy = $800000), read
    // in place of a number and written in place of the value they name. A
    // constant table, which every property that uses it shares.
    std::span<const Ident> idents;

    // The value as a design holds it.
    PropValue get(TComponent& c) const;
    // For events, the value's text is the method name and handler the
    // root's published method of that name (nullptr for other kinds). May
    // raise Exception (the reader adds the line).
    void set(TComponent& c, const PropValue& v, const PublishedMethod* handler) const;

    // Set by the helpers below.
    detail::Accessor getter, setter;
    detail::ReadFn read = nullptr;
    detail::WriteFn write = nullptr;
};

class PropertyList {
public:
    // Out of line: each DefineProperties adds many, and the vector growth
    // inlined at every call would repeat it.
    void Add(PropInfo&& info);
    const std::vector<PropInfo>& Items() const { return items_; }
    // The property of that name (any case), or nullptr.
    const PropInfo* Find(const std::string& name) const;

private:
    std::vector<PropInfo> items_;
};

// Published methods of a root component, by name. A handler is stored as a
// std::function of the event's exact signature. Names are literals (or
// otherwise outlive the list), as property names are.
class MethodList {
public:
    template <class Sig>
    void Add(const char* name, std::function<Sig> handler) {
        Add(name, PublishedMethod(std::move(handler)));
    }
    void Add(const char* name, PublishedMethod method);
    // Publishes obj->method under name, with the method's own signature:
    //   methods.Add("SpeedButton1Click", this, &TForm1::SpeedButton1Click);
    template <class T, class R, class... A>
    void Add(const char* name, T* obj, R (T::*method)(A...)) {
        Add<R(A...)>(name, std::function<R(A...)>(
                               [obj, method](A... args) -> R { return (obj->*method)(std::forward<A>(args)...); }));
    }
    // The handler published under that name (any case), or nullptr.
    const PublishedMethod* Find(const std::string& name) const;

private:
    struct Item {
        const char* name;
        PublishedMethod handler;
    };
    std::vector<Item> items_;
};

// A plain function: a std::function would bring a manager, an invoker and
// type names for every class registered.
using ComponentFactory = std::unique_ptr<TComponent> (*)(TComponent* owner);
// Makes a class creatable by name from a design. Registering a name again
// replaces its factory.
void RegisterComponentClass(const char* className, ComponentFactory factory);
// Registers T, whose constructor takes the owner, under className:
//   RegisterComponentClass<TBackupFile>("TBackupFile");
template <class T>
void RegisterComponentClass(const char* className) {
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

// Reads the string list value that begins, after any blanks, at text[pos]:
// "(", its items (each a string, pieces joined with +), ")". pos ends
// after the ")". Raises EReadError ("Line N: ", counted from the start of
// text) when no such value is there.
std::vector<std::string> ReadDesignStringList(const std::string& text, size_t& pos);
// A string list value as WriteDesign writes it for a property on a line
// indented by indent: "(", each item on a line of its own two blanks
// further in (a long one split with +), ")" after the last item.
std::string WriteDesignStringList(const std::vector<std::string>& items, const std::string& indent);

// --- Helpers for DefineProperties. Get and Set are member function pointers
// of T (or lambdas without captures taking T&); the value types convert as
// shown.

namespace detail {
// Nested objects deeper than this are refused: the reader recurses once per
// level, and no real window nests its controls anywhere near as deep.
constexpr int kMaxDepth = 32;
// Names in designs are compared without regard to case.
bool SameText(std::string_view a, std::string_view b);
std::string Lower(std::string s);

// The names of the members of a set mask, in bit order.
std::vector<std::string> SetMembers(const std::vector<const char*>& names, long long mask);

// The 'quoted' and #code pieces of a string written next to each other,
// from s[pos], appended to out; pos ends after them. Raises EReadError
// ("Line N: ...") for an unterminated piece or a bad code.
void LexStringPieces(const std::string& s, size_t& pos, int line, std::string& out);

PropInfo MakeProperty(const char* name, PropKind kind, std::initializer_list<const char*> names,
                      std::optional<long long> def, const Accessor& get, const Accessor& set, ReadFn read,
                      WriteFn write);
[[noreturn]] void ThrowMethodMismatch(const std::string& method);

// A member function of a component class is kept as one of TComponent (the
// same call on the same object), so properties of one value type share
// their read and write functions whichever class declares them. Lambdas
// keep the class they take; Obj is what an accessor is called on.
template <class F>
struct OnComponent {
    using type = F;
};
template <class R, class C, class... A>
struct OnComponent<R (C::*)(A...)> {
    using type = R (TComponent::*)(A...);
};
template <class R, class C, class... A>
struct OnComponent<R (C::*)(A...) const> {
    using type = R (TComponent::*)(A...) const;
};
template <class T, class F>
using Obj = std::conditional_t<std::is_member_function_pointer_v<F>, TComponent, T>;
template <class F>
Accessor OnComponentAccessor(F f) {
    return Accessor::Of(static_cast<typename OnComponent<F>::type>(f));
}

// Integer, Boolean, Enumeration ordinal and Set mask all travel as
// PropValue::integer: get's result converts to an integer, and set
// receives it back as the type get returns (V).
template <class O, class Get>
void ReadOrdinal(const Accessor& get, TComponent& c, PropValue& out) {
    out.integer = static_cast<long long>(std::invoke(get.As<Get>(), static_cast<O&>(c)));
}
template <class O, class Set, class V>
void WriteOrdinal(const Accessor& set, TComponent& c, const PropValue& in, const PublishedMethod*) {
    std::invoke(set.As<Set>(), static_cast<O&>(c), static_cast<V>(in.integer));
}
template <class T, class Get, class Set>
PropInfo OrdinalProperty(const char* name, PropKind kind, std::initializer_list<const char*> names, Get get, Set set,
                         std::optional<long long> def) {
    using G = typename OnComponent<Get>::type;
    using S = typename OnComponent<Set>::type;
    using V = std::decay_t<std::invoke_result_t<Get, T&>>;
    return MakeProperty(name, kind, names, def, OnComponentAccessor(get), OnComponentAccessor(set),
                        &ReadOrdinal<Obj<T, Get>, G>, &WriteOrdinal<Obj<T, Set>, S, V>);
}

// A string or string list travels in the PropValue member Field.
template <class O, class Get, auto Field>
void ReadMember(const Accessor& get, TComponent& c, PropValue& out) {
    out.*Field = std::invoke(get.As<Get>(), static_cast<O&>(c));
}
template <class O, class Set, auto Field>
void WriteMember(const Accessor& set, TComponent& c, const PropValue& in, const PublishedMethod*) {
    std::invoke(set.As<Set>(), static_cast<O&>(c), in.*Field);
}
template <class T, class Get, class Set, auto Field>
PropInfo MemberProperty(const char* name, PropKind kind, Get get, Set set) {
    using G = typename OnComponent<Get>::type;
    using S = typename OnComponent<Set>::type;
    return MakeProperty(name, kind, {}, std::nullopt, OnComponentAccessor(get), OnComponentAccessor(set),
                        &ReadMember<Obj<T, Get>, G, Field>, &WriteMember<Obj<T, Set>, S, Field>);
}

// An event member, like a member function, is kept as one of TComponent.
template <class Sig>
void ReadEvent(const Accessor& get, TComponent& c, PropValue& out) {
    const TEvent<Sig>& e = c.*(get.As<TEvent<Sig> TComponent::*>());
    if (e.Assigned()) out.text = e.MethodName();
}
template <class Sig>
void WriteEvent(const Accessor& set, TComponent& c, const PropValue& in, const PublishedMethod* handler) {
    const std::function<Sig>* fn = handler ? handler->Get<Sig>() : nullptr;
    if (!fn) ThrowMethodMismatch(in.text);
    (c.*(set.As<TEvent<Sig> TComponent::*>())).Bind(*fn, in.text);
}
}  // namespace detail

// Integer property (32-bit in a design): get returns an integer type, set
// takes one.
template <class T, class Get, class Set>
PropInfo IntegerProperty(const char* name, Get get, Set set, std::optional<long long> def = std::nullopt) {
    return detail::OrdinalProperty<T>(name, PropKind::Integer, {}, get, set, def);
}

template <class T, class Get, class Set>
PropInfo BooleanProperty(const char* name, Get get, Set set, std::optional<bool> def = std::nullopt) {
    std::optional<long long> d;
    if (def) d = *def ? 1 : 0;
    return detail::OrdinalProperty<T>(name, PropKind::Boolean, {}, get, set, d);
}

// Enumeration property: names in ordinal order; get returns the enum (or
// an integer), set takes it.
template <class T, class Get, class Set>
PropInfo EnumProperty(const char* name, std::initializer_list<const char*> names, Get get, Set set,
                      std::optional<long long> defaultOrdinal = std::nullopt) {
    return detail::OrdinalProperty<T>(name, PropKind::Enumeration, names, get, set, defaultOrdinal);
}

// Set property: member names in bit order; get returns the bit mask (bit i
// set = names[i] present), set takes it. At most 63 members.
template <class T, class Get, class Set>
PropInfo SetProperty(const char* name, std::initializer_list<const char*> names, Get get, Set set,
                     std::optional<long long> defaultMask = std::nullopt) {
    return detail::OrdinalProperty<T>(name, PropKind::Set, names, get, set, defaultMask);
}

template <class T, class Get, class Set>
PropInfo StringProperty(const char* name, Get get, Set set) {
    return detail::MemberProperty<T, Get, Set, &PropValue::text>(name, PropKind::String, get, set);
}

// String-list property: get returns a std::vector<std::string> (or a
// reference to one), set takes one.
template <class T, class Get, class Set>
PropInfo StringsProperty(const char* name, Get get, Set set) {
    return detail::MemberProperty<T, Get, Set, &PropValue::items>(name, PropKind::Strings, get, set);
}

// Event property over a TEvent member of T. Reading binds the root's
// published method of that name; a method of another signature raises
// Exception (the reader reports it with the line).
template <class T, class Sig>
PropInfo EventProperty(const char* name, TEvent<Sig> T::*member) {
    const detail::Accessor m = detail::Accessor::Of(static_cast<TEvent<Sig> TComponent::*>(member));
    return detail::MakeProperty(name, PropKind::Event, {}, std::nullopt, m, m, &detail::ReadEvent<Sig>,
                                &detail::WriteEvent<Sig>);
}

}  // namespace platform
