/*
 * Shows a modal progress window that cannot be closed while work runs on a worker thread, with the
 * bar refreshed every 50 ms from permille() on the calling thread. The first overload is the
 * second with ready() always true and an empty start. Nested event loops run without user input.
 * One waits, polling ready() every 20 ms; the main one then runs until the worker posts a quit.
 * After that the worker is joined and any exception it stored is rethrown.
 */
#include "progress_work.h"

#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <system_error>
#include <thread>

namespace {

// A window that stays until the work is done: Escape and the window's close
// button do nothing.
class ProgressWindow : public QDialog {
public:
    ProgressWindow(QWidget *owner, const std::string &label) : QDialog(owner)
    {
        setWindowModality(Qt::ApplicationModal);
        if (owner) setWindowTitle(owner->windowTitle());
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QString::fromStdString(label), this));
        bar_ = new QProgressBar(this);
        bar_->setRange(0, 1000);
        bar_->setMinimumWidth(320);
        layout->addWidget(bar_);
    }
    void setValue(int permille) { bar_->setValue(permille); }
    void reject() override {}

protected:
    void closeEvent(QCloseEvent *event) override { event->ignore(); }

private:
    QProgressBar *bar_;
};

}  // namespace

void RunWithProgress(QWidget *owner, const std::string &label, const std::function<void()> &work,
                     const std::function<int()> &permille)
{
    RunWithProgress(owner, label, [] { return true; }, [] {}, work, permille);
}

void RunWithProgress(QWidget *owner, const std::string &label, const std::function<bool()> &ready,
                     const std::function<void()> &start, const std::function<void()> &work,
                     const std::function<int()> &permille)
{
    ProgressWindow window(owner ? owner->window() : nullptr, label);
    window.show();
    QEventLoop loop;
    QTimer update;
    QObject::connect(&update, &QTimer::timeout, &window, [&] { window.setValue(permille()); });
    update.start(50);

    if (!ready()) {
        QEventLoop waiting;
        QTimer asking;
        QObject::connect(&asking, &QTimer::timeout, &waiting, [&] {
            if (ready()) waiting.quit();
        });
        asking.start(20);
        waiting.exec(QEventLoop::ExcludeUserInputEvents);
    }
    start();

    std::exception_ptr failure;
    std::thread worker;
    try {
        // The worker captures locals by reference; the join below keeps them alive until it ends.
        worker = std::thread([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            // The quit is queued to this thread: if the work ends before exec starts, the quit
            // waits in the queue and ends the loop at once.
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
    } catch (const std::system_error &) {
        // std::thread throws system_error when no thread can start; the work then runs here and
        // any exception leaves directly.
        work();
        return;
    }
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The loop may end early, when the program is told to quit; the work is
    // still waited for.
    worker.join();
    if (failure) std::rethrow_exception(failure);
}
