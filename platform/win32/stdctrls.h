// The standard controls: TPanel (a coloured strip with a one-line caption),
// TMemo (a multi-line text box over the system's edit control) and
// TSpeedButton (a flat push button that never takes the keyboard focus).
#pragma once

#include <string>
#include <vector>

#include "platform/win32/controls.h"

namespace platform {

enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
enum TBevelCut : uint8_t { bvNone, bvLowered, bvRaised, bvSpace };
enum TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };

class TPanel : public TControl {
public:
    explicit TPanel(TComponent* owner);
    const char* ClassName() const override { return "TPanel"; }
    void DefineProperties(PropertyList& props) override;

    // The caption stays on one line; what does not fit is cut off at the
    // panel's edges (both edges when centred), never wrapped.
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TBevelCut b);

protected:
    void CreateParams(WindowParams& params) override;
    bool PaintsItself() const override { return true; }
    void Paint(HDC dc, const RECT& client) override;

private:
    TAlignment alignment_ = taCenter;
    TBevelCut bevelOuter_ = bvRaised;
};

class TMemo : public TControl {
public:
    explicit TMemo(TComponent* owner);
    const char* ClassName() const override { return "TMemo"; }
    void DefineProperties(PropertyList& props) override;

    const std::vector<std::string>& Lines() const { return lines_; }
    void SetLines(const std::vector<std::string>& lines);
    // The lines joined by CR LF, as the edit control holds them.
    std::string Text() const;

    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v);
    // Scroll bars and word wrap take effect when the window is made.
    TScrollStyle ScrollBars() const { return scrollBars_; }
    void SetScrollBars(TScrollStyle s) { scrollBars_ = s; }
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool v) { wordWrap_ = v; }

protected:
    void CreateParams(WindowParams& params) override;
    void HandleCreated() override;
    std::string ShownText() const override { return Text(); }

private:
    std::vector<std::string> lines_;
    bool readOnly_ = false;
    TScrollStyle scrollBars_ = ssNone;
    bool wordWrap_ = true;
};

class TSpeedButton : public TControl {
public:
    explicit TSpeedButton(TComponent* owner);
    const char* ClassName() const override { return "TSpeedButton"; }
    void DefineProperties(PropertyList& props) override;

    bool Down() const { return down_; }

protected:
    void CreateParams(WindowParams& params) override;
    bool PaintsItself() const override { return true; }
    void Paint(HDC dc, const RECT& client) override;
    // Clicked when the left button goes up over the button after going
    // down on it; the capture is released before OnClick runs, so the
    // handler may open modal boxes or close the window.
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void SetDown(bool v);
    bool down_ = false;
    bool tracking_ = false;
};

// Makes TPanel, TMemo and TSpeedButton creatable from a window design.
// Idempotent.
void RegisterStandardControls();

}  // namespace platform
