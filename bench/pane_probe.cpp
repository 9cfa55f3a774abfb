// The pane probe over the text view, which tells of its paints, its rows and
// its measuring in idle time itself.
#include "pane_probe.h"

#include "bench_clock.h"
#include "memo.h"
#include "text_view.h"

#include <stdexcept>

struct PaneProbe::Watch {
    TextView *view;
};

PaneProbe::PaneProbe(TMemo &memo) : watch_(std::make_unique<Watch>())
{
    watch_->view = dynamic_cast<TextView *>(memo.Widget());
    if (!watch_->view) throw std::runtime_error("the memo's control is not the text view");
    control_ = watch_->view;
    watch_->view->onPainted = [this, before = watch_->view->onPainted] {
        if (before) before();
        painted();
    };
}

PaneProbe::~PaneProbe() = default;

void PaneProbe::painted()
{
    ++paints_;
    lastPaintMs_ = nowMs();
}

bool PaneProbe::MeasuringPending() const { return watch_->view->Measuring(); }

long PaneProbe::TextLines() const { return long(watch_->view->Text().LineCount()); }

long PaneProbe::ShownRows() const { return long(watch_->view->TotalRows()); }

// The view says itself when it measures.
bool PaneProbe::Calibrate(const std::function<void()> &) { return true; }
