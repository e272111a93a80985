// Components for tests and fuzzing of window designs: a control with one
// property of every kind, like the window's controls, and a root that
// publishes handlers for the controls' events. No test framework here: the
// design fuzzer uses them too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/design.h"

namespace support {

using namespace platform;

// The order of the names matters: it matches the list given to the "Align" EnumProperty below, so
// alNone is index 0 (the declared default) through alClient at 3, and the two must change
// together.
enum TAlign : uint8_t { alNone, alTop, alBottom, alClient };

// A control with one property of every kind, like the window's controls.
class TTestControl : public TComponent {
public:
    using TComponent::TComponent;
    const char* ClassName() const override { return "TTestControl"; }

    std::string caption;
    int32_t left = 0;
    int32_t color = -16777201;  // the declared default, as a control's own
    bool visible = true;
    std::string fontName;
    int32_t fontHeight = 0;
    TAlign align = alNone;
    unsigned icons = 0;
    std::vector<std::string> lines;
    // Reached through the "OnClick" EventProperty registered in DefineProperties; TTestForm
    // publishes Button1Click, whose signature matches this event's void(TObject*).
    TEvent<void(TObject*)> OnClick;
    // Set and read only through SetParentComponent and GetParentComponent; nothing else here
    // assigns it.
    TComponent* parent = nullptr;
    // Counts the calls to Loaded, so a test can check how many times loading was finished for each
    // control.
    int loadedCalls = 0;

    const std::string& Caption() const { return caption; }
    void SetCaption(const std::string& v) { caption = v; }
    int32_t Left() const { return left; }
    void SetLeft(int32_t v) { left = v; }
    int32_t Color() const { return color; }
    void SetColor(int32_t v) { color = v; }
    bool Visible() const { return visible; }
    void SetVisible(bool v) { visible = v; }
    const std::string& FontName() const { return fontName; }
    void SetFontName(const std::string& v) { fontName = v; }
    int32_t FontHeight() const { return fontHeight; }
    void SetFontHeight(int32_t v) { fontHeight = v; }
    TAlign Align() const { return align; }
    void SetAlign(TAlign v) { align = v; }
    unsigned Icons() const { return icons; }
    void SetIcons(unsigned v) { icons = v; }
    const std::vector<std::string>& Lines() const { return lines; }
    void SetLines(const std::vector<std::string>& v) { lines = v; }

    // The base class's properties are added first, then this control's. "Font.Name" and
    // "Font.Height" are registered as flat names backed by two plain fields, with no font object
    // behind them.
    void DefineProperties(PropertyList& props) override {
        using T = TTestControl;
        TComponent::DefineProperties(props);
        props.Add(StringProperty<T, &T::Caption, &T::SetCaption>("Caption"));
        props.Add(IntegerProperty<T, &T::Left, &T::SetLeft>("Left"));
        // Built in a local first so that its table of names can be attached before it is added.
        // The default given here is the same value the field starts with.
        PropInfo color = IntegerProperty<T, &T::Color, &T::SetColor>("Color", -16777201);
        // Static storage, so whatever color.idents keeps of this table is still valid after
        // DefineProperties returns.
        static const Ident kColors[] = {{"clBtnFace", -16777201}, {"clNavy", 0x800000}};
        color.idents = kColors;
        props.Add(std::move(color));
        props.Add(BooleanProperty<T, &T::Visible, &T::SetVisible>("Visible", true));
        props.Add(StringProperty<T, &T::FontName, &T::SetFontName>("Font.Name"));
        props.Add(IntegerProperty<T, &T::FontHeight, &T::SetFontHeight>("Font.Height"));
        // The names follow TAlign's order; default 0 is alNone.
        props.Add(EnumProperty<T, &T::Align, &T::SetAlign>("Align", {"alNone", "alTop", "alBottom", "alClient"}, 0));
        props.Add(SetProperty<T, &T::Icons, &T::SetIcons>("BorderIcons",
                                                          {"biSystemMenu", "biMinimize", "biMaximize", "biHelp"}));
        props.Add(StringsProperty<T, &T::Lines, &T::SetLines>("Lines"));
        props.Add(EventProperty<&T::OnClick>("OnClick"));
    }
    void SetParentComponent(TComponent* p) override { parent = p; }
    TComponent* GetParentComponent() const override { return parent; }
    // Only counts; the control does nothing else when loading ends.
    void Loaded() override { ++loadedCalls; }
};

// The root: publishes handlers for the controls' events.
class TTestForm : public TTestControl {
public:
    using TTestControl::TTestControl;
    const char* ClassName() const override { return "TTestForm"; }

    std::vector<std::string> clicks;
    // Records the handler's name and the sender's Name; the sender is cast to TComponent without a
    // check.
    void Button1Click(TObject* sender) { clicks.push_back("Button1Click:" + static_cast<TComponent*>(sender)->Name()); }
    // Takes an extra int, so its signature differs from OnClick's void(TObject*).
    void WrongSignature(TObject*, int) {}

    // Both handlers are published by name with this form as their target, including the one whose
    // signature does not fit OnClick.
    void DefineMethods(MethodList& methods) override {
        methods.Add("Button1Click", this, &TTestForm::Button1Click);
        methods.Add("WrongSignature", this, &TTestForm::WrongSignature);
    }
};

}  // namespace support
