#pragma once

#include <cstdint>

// The state machine of a hyperlink control, shared by the Qt widget and the
// Win32 control: which colour the text has, and what a mouse move or a click
// asks of the control.
class CLinkState {
public:
    enum EState : int32_t { kNormal = 0, kVisited = 1, kHover = 2 };

    // What the control must do after a mouse move.
    enum EAction { kNone, kCaptureAndRepaint, kRepaintAndRelease };

    // Colours as 0x00RRGGBB (the Win32 control turns them into COLORREFs).
    static constexpr uint32_t kColorNormal = 0x0000FF;
    static constexpr uint32_t kColorVisited = 0x800080;
    static constexpr uint32_t kColorHover = 0xFF0000;

    // A move with the pointer inside or outside the client area.
    EAction OnMouseMove(bool bInside);
    // After the target was handed to the desktop: success makes it visited.
    void OnOpened(bool bSucceeded);

    EState State() const { return m_nState; }
    EState SavedState() const { return m_nSavedState; }
    uint32_t TextColor() const;

private:
    EState m_nState = kNormal;
    EState m_nSavedState = kNormal;
};
