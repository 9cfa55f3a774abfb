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
    const int frame = 2 * TForm::FrameWidth;
    const int bar = window.sbM->Width();
    const int leftButtons = window.bbLSave->Left() + window.bbLSave->Width();
    const int rightButtons = window.bbRSave->Left() + window.bbRSave->Width();
    // For an outer width W the right pane and toolbar take W / 2; the left
    // toolbar, as wide as the left pane, takes W - W / 2 less the frame and,
    // while it shows, the synchronising bar. The smallest W that leaves room
    // for each toolbar's buttons:
    const int leftHalf = leftButtons + frame + bar;  // the least W - W / 2, met first by an odd W
    const int outer = std::max(2 * leftHalf - 1, 2 * rightButtons);
    // Sizes are designed for a text 13 pixels high; a horizontal scroll bar
    // takes as much room as the synchronising bar.
    constexpr int textHeight = 13, paneLines = 4;
    window.SetMinimumClientSize(outer - frame,
                                window.tbMain->Height() + window.sbName->Height() + paneLines * textHeight + bar);
}
