#include "util/LinkState.h"

CLinkState::EAction CLinkState::OnMouseMove(bool bInside) {
    if (bInside && m_nState != kHover) {
        m_nSavedState = m_nState;
        m_nState = kHover;
        return kCaptureAndRepaint;
    }
    if (!bInside && m_nState == kHover) {
        m_nState = m_nSavedState;
        return kRepaintAndRelease;
    }
    return kNone;
}

void CLinkState::OnOpened(bool bSucceeded) {
    // Visited at once, whatever the state; the saved state stays, so a hover
    // in progress still ends in the state it began from.
    if (bSucceeded) {
        m_nState = kVisited;
    }
}

uint32_t CLinkState::TextColor() const {
    switch (m_nState) {
        case kVisited:
            return kColorVisited;
        case kHover:
            return kColorHover;
        case kNormal:
            break;
    }
    return kColorNormal;
}
