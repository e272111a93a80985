#include "component.h"

namespace platform {

TComponent::TComponent(TComponent* owner) : owner_(owner) {}

TComponent::~TComponent() {
    while (!components_.empty()) components_.pop_back();
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    for (const auto& c : components_)
        if (c->Name() == name) return c.get();
    return nullptr;
}

void TComponent::InsertComponent(std::unique_ptr<TComponent> c) { components_.push_back(std::move(c)); }

void TComponent::DefineProperties(PropertyList&) {}
void TComponent::DefineMethods(MethodList&) {}

}  // namespace platform
