// The benchmark's clock, and its wait on the event loop, shared by its sources.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <ctime>
#include <functional>

inline double nowMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Turns the event loop until `done` answers true; false when `timeoutMs`
// passed first. Something must post events (the benchmark runs a heartbeat
// timer), or the wait for more events could outlast the timeout.
inline bool spinUntil(const std::function<bool()> &done, double timeoutMs)
{
    const double end = nowMs() + timeoutMs;
    while (!done()) {
        if (nowMs() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}
