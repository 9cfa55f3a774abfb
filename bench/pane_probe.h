// What the benchmark reads of a pane's text control: its paints, whether it
// still wraps or measures lines in idle time, and its lines and rows.
// Everything the benchmark does to a pane goes through the memo's own calls
// or through real key and wheel events sent to the control.
#pragma once

#include <functional>
#include <memory>

class QAbstractScrollArea;
class TMemo;

class PaneProbe {
public:
    explicit PaneProbe(TMemo &memo);
    ~PaneProbe();
    PaneProbe(const PaneProbe &) = delete;
    PaneProbe &operator=(const PaneProbe &) = delete;

    // The widget that takes the pane's keys; the wheel goes to its viewport.
    QAbstractScrollArea *Control() const { return control_; }
    // Paints of the text completed so far, and when the last one ended
    // (nowMs()).
    long Paints() const { return paints_; }
    double LastPaintMs() const { return lastPaintMs_; }
    // Whether lines are still being wrapped or measured in idle time.
    bool MeasuringPending() const;
    // Lines of the text, and the rows they are shown in.
    long TextLines() const;
    long ShownRows() const;
    // Learns what the control needs for MeasuringPending: `load` puts a
    // small text of many screens into the pane. False when it cannot tell.
    bool Calibrate(const std::function<void()> &load);

private:
    void painted();

    struct Watch;  // what the control's probe keeps
    std::unique_ptr<Watch> watch_;
    QAbstractScrollArea *control_ = nullptr;
    long paints_ = 0;
    double lastPaintMs_ = 0;
};
