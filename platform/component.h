// TObject, TComponent (ownership, Name, Tag, published properties and
// methods) and TEvent, the method reference used for events.
//
// Published properties and methods are declared by each class in
// DefineProperties / DefineMethods, base class first, so a window design
// (design.h) can write them in declared order and read them back by name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {

class TObject {
public:
    virtual ~TObject() = default;
    // The class name as a design names it ("TBackupFile").
    virtual const char* ClassName() const { return "TObject"; }
};

// A method reference: the handler (a member of the owning form bound to its
// object, or any callable) and, for storing, the name of the published
// method it was bound from. Assigned when a handler is set.
template <class Sig>
class TEvent;

template <class... Args>
class TEvent<void(Args...)> {
public:
    using Handler = std::function<void(Args...)>;
    TEvent() = default;
    TEvent(Handler h, std::string methodName = {}) : handler_(std::move(h)), name_(std::move(methodName)) {}
    // Any callable with the event's parameters: OnError = [](...) {...};
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TEvent> &&
                                                !std::is_same_v<std::decay_t<F>, Handler> &&
                                                std::is_invocable_v<F&, Args...>>>
    TEvent(F f) : handler_(std::move(f)) {}

    explicit operator bool() const { return static_cast<bool>(handler_); }
    bool Assigned() const { return static_cast<bool>(handler_); }
    void operator()(Args... args) const { handler_(std::forward<Args>(args)...); }
    const std::string& MethodName() const { return name_; }
    void Clear() { handler_ = nullptr; name_.clear(); }
    // Binds a published method, as reading a design does.
    void Bind(const Handler& h, const std::string& methodName) {
        handler_ = h;
        name_ = methodName;
    }

private:
    Handler handler_;
    std::string name_;
};

class PropertyList;  // design.h
class MethodList;    // design.h

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const char* ClassName() const override { return "TComponent"; }

    TComponent* Owner() const { return owner_; }
    // Components owned by this one, in the order they were inserted; they
    // are destroyed with it, last first.
    const std::vector<std::unique_ptr<TComponent>>& Components() const { return components_; }
    TComponent* FindComponent(const std::string& name) const;

    // Creates a component owned by this one and returns it.
    template <class T, class... A>
    T* CreateComponent(A&&... args) {
        auto c = std::make_unique<T>(this, std::forward<A>(args)...);
        T* raw = c.get();
        InsertComponent(std::move(c));
        return raw;
    }
    void InsertComponent(std::unique_ptr<TComponent> c);

    const std::string& Name() const { return name_; }
    void SetName(const std::string& n) { name_ = n; }
    int32_t Tag() const { return tag_; }
    void SetTag(int32_t t) { tag_ = t; }

    // Published properties in declared order: TComponent gives Name and Tag
    // (Tag declares the default 0, so a design leaves a zero Tag out); a
    // derived class calls its base first, then appends its own.
    virtual void DefineProperties(PropertyList& props);
    // Published methods (event handlers a design can bind by name).
    virtual void DefineMethods(MethodList& methods);
    // The enclosing object of a design (a control's parent window); the
    // base class ignores it.
    virtual void SetParentComponent(TComponent* parent) {}
    // The enclosing object a design writes this component under; nullptr
    // (the base class) puts it directly under the root.
    virtual TComponent* GetParentComponent() const { return nullptr; }
    // Called once a design has been read into this component.
    virtual void Loaded() {}

private:
    TComponent* owner_;
    std::vector<std::unique_ptr<TComponent>> components_;
    std::string name_;
    int32_t tag_ = 0;
};

}  // namespace platform
