#include "main.h"

#include <algorithm>

void ResizePanes(TfmMain &window)
{
    const int half = window.Width() / 2;
    window.mmRight->SetWidth(half);
    window.tbLeft->SetWidth(window.mmLeft->Width());
    window.tbRight->SetWidth(window.mmRight->Width());
    window.sbName->Panel(0).SetWidth(half);
    window.sbName->Panel(1).SetWidth(half);
}

void SetMinimumSize(TfmMain &window)
{
    // Sizes are designed for a text 13 pixels high; a horizontal scroll bar
    // takes as much room as the synchronising bar.
    constexpr int textHeight = 13, paneLines = 4;
    const int bar = window.sbM->Width();
    const int leftButtons = window.bbLSave->Left() + window.bbLSave->Width();
    const int rightButtons = window.bbRSave->Left() + window.bbRSave->Width();
    // The left toolbar is as wide as the left pane, the outer width less its
    // half, the frame and the bar; the right toolbar is half the outer width.
    const int leftNeeds = leftButtons + bar + 2 * TForm::FrameWidth;  // at least, the outer width's upper half
    const int outer = std::max(2 * leftNeeds - 1, 2 * rightButtons);
    window.SetMinimumClientSize(outer - 2 * TForm::FrameWidth,
                                window.tbMain->Height() + window.sbName->Height() + paneLines * textHeight + bar);
}
