#include "main.h"

void ResizePanes(TfmMain &window)
{
    const int half = window.Width() / 2;
    window.mmRight->SetWidth(half);
    window.tbLeft->SetWidth(window.mmLeft->Width());
    window.tbRight->SetWidth(window.mmRight->Width());
    window.sbName->Panel(0).SetWidth(half);
    window.sbName->Panel(1).SetWidth(half);
}
