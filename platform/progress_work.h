// Work too long for one turn of the event loop, done on a thread of its own
// while the windows are redrawn and a modal window tells how far it got.
#pragma once

#include <functional>
#include <string>

class QWidget;

// Runs `work` on another thread and returns once it is done, raising here
// what it raised. Meanwhile a window over `owner`'s shows `label` and a bar
// at `permille()` (0 to 1000, asked on this thread), and the event loop goes
// on without user input, which waits until the work is done: nothing the
// user does can change what the work reads. Where no thread can be had, the
// work runs here.
void RunWithProgress(QWidget *owner, const std::string &label, const std::function<void()> &work,
                     const std::function<int()> &permille);
// The same for work that can begin only once `ready()` holds, which
// something this thread does meanwhile brings about (a timer of the event
// loop): the window shows and the loop goes on, without user input, until it
// does; then `start` runs here and `work` on the other thread.
void RunWithProgress(QWidget *owner, const std::string &label, const std::function<bool()> &ready,
                     const std::function<void()> &start, const std::function<void()> &work,
                     const std::function<int()> &permille);
