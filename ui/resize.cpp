#include "main.h"

void ResizePanes()
{
    const int half = fmMain->Width() / 2;
    fmMain->mmRight->SetWidth(half);
    fmMain->tbLeft->SetWidth(fmMain->mmLeft->Width());
    fmMain->tbRight->SetWidth(fmMain->mmRight->Width());
    fmMain->sbName->Panel(0).SetWidth(half);
    fmMain->sbName->Panel(1).SetWidth(half);
}
