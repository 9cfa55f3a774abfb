// The pane probe over QScintilla's control. Scintilla reports each paint that
// drew the text (SCN_PAINTED; an abandoned paint is followed by a full
// repaint). It wraps in idle time through a zero-interval timer of its own
// that runs while work is left, so the text is fully wrapped once that timer
// has stopped. The timer belongs to an object the widget does not list among
// its children: Calibrate finds it by watching which timer fires while the
// pane wraps a text.
#include "pane_probe.h"

#include "bench_clock.h"
#include "memo.h"

#include <Qsci/qsciscintillabase.h>

#include <QPointer>
#include <QTimer>

#include <cstring>
#include <set>
#include <stdexcept>

struct PaneProbe::Watch {
    QsciScintillaBase *editor;
    QPointer<QTimer> idleTimer;

    long send(unsigned int message, unsigned long w = 0, long l = 0) const
    {
        return editor->SendScintilla(message, w, l);
    }
};

namespace {

class TimerSpotter : public QObject {
public:
    std::set<QTimer *> seen;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            if (auto *timer = qobject_cast<QTimer *>(watched);
                timer && timer->interval() == 0 && timer->parent() &&
                std::strcmp(timer->parent()->metaObject()->className(), "QsciScintillaQt") == 0)
                seen.insert(timer);
        return false;
    }
};

}  // namespace

PaneProbe::PaneProbe(TMemo &memo) : watch_(std::make_unique<Watch>())
{
    watch_->editor = qobject_cast<QsciScintillaBase *>(memo.Widget());
    if (!watch_->editor) throw std::runtime_error("the memo's control is not QScintilla's");
    control_ = watch_->editor;
    QObject::connect(watch_->editor, &QsciScintillaBase::SCN_PAINTED, [this] { painted(); });
}

PaneProbe::~PaneProbe() = default;

void PaneProbe::painted()
{
    ++paints_;
    lastPaintMs_ = nowMs();
}

bool PaneProbe::MeasuringPending() const { return watch_->idleTimer && watch_->idleTimer->isActive(); }

long PaneProbe::TextLines() const { return watch_->send(QsciScintillaBase::SCI_GETLINECOUNT); }

// The last line's first display line plus its own count.
long PaneProbe::ShownRows() const
{
    const long last = TextLines() - 1;
    return watch_->send(QsciScintillaBase::SCI_VISIBLEFROMDOCLINE, last) +
           watch_->send(QsciScintillaBase::SCI_WRAPCOUNT, last);
}

bool PaneProbe::Calibrate(const std::function<void()> &load)
{
    TimerSpotter spotter;
    qApp->installEventFilter(&spotter);
    load();
    long shown = -1;
    double stableSince = nowMs();
    spinUntil(
        [&] {
            const long now = ShownRows();
            if (now != shown) {
                shown = now;
                stableSince = nowMs();
            }
            return nowMs() - stableSince > 500;
        },
        120000);
    qApp->removeEventFilter(&spotter);
    if (spotter.seen.size() != 1) return false;
    watch_->idleTimer = *spotter.seen.begin();
    return true;
}
