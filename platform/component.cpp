#include "component.h"

#include "design.h"

namespace platform {

TComponent::TComponent(TComponent* owner) : owner_(owner) {}

// Owned components go last first, so one made later (which may refer to
// an earlier one) never outlives what it refers to.
TComponent::~TComponent() {
    while (!components_.empty()) components_.pop_back();
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    for (const auto& c : components_)
        if (c->Name() == name) return c.get();
    return nullptr;
}

void TComponent::InsertComponent(std::unique_ptr<TComponent> c) { components_.push_back(std::move(c)); }

void TComponent::DefineProperties(PropertyList& props) {
    props.Add(StringProperty<TComponent, &TComponent::Name, &TComponent::SetName>("Name"));
    props.Add(IntegerProperty<TComponent, &TComponent::Tag, &TComponent::SetTag>("Tag", 0));
}

void TComponent::DefineMethods(MethodList&) {}

}  // namespace platform
