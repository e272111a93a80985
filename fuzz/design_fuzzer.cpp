// libFuzzer target over the window-design reader: every input is read as a
// design into a form whose controls carry a property of every kind, with
// the restore component (TBackupFile) as the installer's design holds it.
// A design that reads must write back to text that reads again to the same
// text: reading and writing agree on every value the reader accepts.
//
// Findings besides crashes and sanitizer reports: anything but EReadError
// raised by the reader, a written design the reader refuses, or one that
// does not come back the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "platform/design.h"

using namespace platform;

namespace {

// One property of every kind, each with a default where the window's
// controls have one, so written designs leave values out as they do.
class TFuzzControl : public TComponent {
public:
    using TComponent::TComponent;
    const char* ClassName() const override { return "TFuzzControl"; }

    std::string caption;
    int32_t left = 0;
    int32_t color = -16777201;
    bool visible = true;
    uint8_t align = 0;
    unsigned icons = 0;
    std::vector<std::string> lines;
    TEvent<void(TObject*)> OnClick;
    TComponent* parent = nullptr;

    const std::string& Caption() const { return caption; }
    void SetCaption(const std::string& v) { caption = v; }
    int32_t Left() const { return left; }
    void SetLeft(int32_t v) { left = v; }
    int32_t Color() const { return color; }
    void SetColor(int32_t v) { color = v; }
    bool Visible() const { return visible; }
    void SetVisible(bool v) { visible = v; }
    uint8_t Align() const { return align; }
    void SetAlign(uint8_t v) { align = v; }
    unsigned Icons() const { return icons; }
    void SetIcons(unsigned v) { icons = v; }
    const std::vector<std::string>& Lines() const { return lines; }
    void SetLines(const std::vector<std::string>& v) { lines = v; }

    void DefineProperties(PropertyList& props) override {
        using T = TFuzzControl;
        TComponent::DefineProperties(props);
        props.Add(StringProperty<T>("Caption", &T::Caption, &T::SetCaption));
        props.Add(IntegerProperty<T>("Left", &T::Left, &T::SetLeft));
        PropInfo c = IntegerProperty<T>("Color", &T::Color, &T::SetColor, -16777201);
        static const Ident kColors[] = {{"clBtnFace", -16777201}, {"clNavy", 0x800000}, {"clWhite", 0xFFFFFF}};
        c.idents = kColors;
        props.Add(std::move(c));
        props.Add(BooleanProperty<T>("Visible", &T::Visible, &T::SetVisible, true));
        props.Add(EnumProperty<T>("Align", {"alNone", "alTop", "alBottom", "alClient"}, &T::Align, &T::SetAlign, 0));
        props.Add(SetProperty<T>("BorderIcons", {"biSystemMenu", "biMinimize", "biMaximize", "biHelp"}, &T::Icons,
                                 &T::SetIcons));
        props.Add(StringsProperty<T>("Lines", &T::Lines, &T::SetLines));
        props.Add(EventProperty("OnClick", &T::OnClick));
    }
    void SetParentComponent(TComponent* p) override { parent = p; }
    TComponent* GetParentComponent() const override { return parent; }
};

class TFuzzForm : public TFuzzControl {
public:
    using TFuzzControl::TFuzzControl;
    const char* ClassName() const override { return "TFuzzForm"; }
    void Click(TObject*) {}
    void Progress(TObject*, int32_t, const std::string&) {}
    void DefineMethods(MethodList& methods) override {
        methods.Add("Button1Click", this, &TFuzzForm::Click);
        methods.Add("BackupFile1Progress", this, &TFuzzForm::Progress);
    }
};

[[noreturn]] void Finding(const char* what, const std::string& detail) {
    std::fprintf(stderr, "design_fuzzer: %s\n%s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    backup::RegisterComponents();
    RegisterComponentClass<TFuzzControl>("TFuzzControl");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string written;
    {
        TFuzzForm form(nullptr);
        try {
            ReadDesign(form, text);
        } catch (const EReadError&) {
            return 0;
        } catch (const std::exception& e) {
            Finding("the reader raised something else than EReadError", e.what());
        }
        written = WriteDesign(form);
    }
    TFuzzForm again(nullptr);
    try {
        ReadDesign(again, written);
    } catch (const std::exception& e) {
        Finding("a written design does not read back", written + e.what());
    }
    if (WriteDesign(again) != written) Finding("a written design reads back different", written);
    return 0;
}
