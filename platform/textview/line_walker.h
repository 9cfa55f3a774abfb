// A walk along one line from left to right (in the order of its bytes), one
// caret step of the measure at a time: a fast character, a tab, a box, or a
// whole shaped run. Each step comes with its x at both ends, in pixels from the
// line's start, unwrapped. The walk may begin at any step boundary it has been
// at before (a cursor), so a long line is walked from a checkpoint near the
// place asked for and not from its start.
#pragma once

#include "run_classifier.h"

#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

// The end of a tab that begins at `px`, in pixels from the line's start: the
// next tab stop, or the one after when the next is less than MinTabPx away,
// as the memo's tabs have always been.
inline double TabEndPx(double px, double tabStopPx)
{
    constexpr double MinTabPx = 2;
    return (std::floor((px + MinTabPx) / tabStopPx) + 1) * tabStopPx;
}

// A place in the line between two steps of the walk.
struct LineCursor {
    size_t bytes = 0;
    double px = 0;
    size_t shapedRuns = 0;  // the shaped runs before it
};

struct LineStep {
    RunKind kind;
    size_t beginBytes;
    size_t endBytes;
    double beginPx;
    double endPx;
    bool space;  // a space or a tab: a row may end after it
};

// The widths of a line's shaped runs in the order they come, each laid out
// once, when a walk first reaches it.
class ShapedRunWidths {
public:
    double widthPx(size_t index, std::string_view line, const Run &run, const QFont &shapedFont);
    // Forgets the runs from the `runs`-th on, for a line that changed there.
    void KeepFirst(size_t runs)
    {
        if (runs < entries_.size()) entries_.resize(runs);
    }

private:
    struct Entry {
        size_t beginBytes;
        double widthPx;
    };
    std::vector<Entry> entries_;
};

class LineWalker {
public:
    LineWalker(RunClassifier &classifier, ShapedRunWidths &shaped, std::string_view line, LineCursor at)
        : classifier_(&classifier), shaped_(&shaped), line_(line), cursor_(at)
    {}

    const LineCursor &cursor() const { return cursor_; }

    // The next step, without taking it; false at the line's end.
    bool peek(LineStep &step);
    void take(const LineStep &step)
    {
        cursor_ = {step.endBytes, step.endPx, cursor_.shapedRuns + (step.kind == RunKind::Shaped)};
    }
    bool next(LineStep &step) { return peek(step) ? (take(step), true) : false; }

    // Takes the fast ASCII characters ahead at once, up to `limitBytes`, while
    // the x after each stays at or below `maxPx`.
    void takeAscii(size_t limitBytes, double maxPx) { takeAscii(limitBytes, maxPx, nullptr); }
    // The same for a row that ends at `maxPx`: spaces are taken whatever their
    // x (they may hang past the row's end), and `afterSpaces` is left at the
    // end of the last run of spaces taken.
    void takeAsciiOfRow(double maxPx, std::optional<LineWalker> &afterSpaces)
    {
        takeAscii(size_t(-1), maxPx, &afterSpaces);
    }

    // Steps on while the next step ends at or before `bytes`.
    void skipTo(size_t bytes)
    {
        LineStep step;
        while (cursor_.bytes < bytes) {
            takeAscii(bytes, HUGE_VAL);
            if (cursor_.bytes >= bytes || !peek(step) || step.endBytes > bytes) break;
            take(step);
        }
    }

    // How far ahead the classifier looks when it finds a fast run.
    static constexpr size_t ScanAheadBytes = 4096;

private:
    void takeAscii(size_t limitBytes, double maxPx, std::optional<LineWalker> *afterSpaces);
    void findRun()
    {
        const size_t at = cursor_.bytes;
        if (at >= run_.endBytes || at < run_.beginBytes) run_ = classifier_->runAt(line_, at, at + ScanAheadBytes);
    }

    RunClassifier *classifier_;
    ShapedRunWidths *shaped_;
    std::string_view line_;
    LineCursor cursor_;
    Run run_{RunKind::Fast, 0, 0};  // the run the cursor is in, once found
};
