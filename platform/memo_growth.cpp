/*
 * Keeps a view's on-demand text growing while its file is counted in the background: both the
 * timer and a queued call posted by the counting threads lead to takeIn, which takes in counted
 * text and stops on failure, once the line count is exact, or silently when the view now shows
 * another text.
 */
#include "memo_growth.h"

#include <QMetaObject>
#include <QTimerEvent>

#include <algorithm>
#include <chrono>

#include <mutex>
#include <system_error>
#include <thread>

struct TextGrowth::Mailbox {
    std::mutex mutex;
    TextGrowth *to = nullptr;
};

TextGrowth::TextGrowth(TextView &view, const std::shared_ptr<TextStorage> &text, std::function<void()> exact,
                       std::function<void(std::exception_ptr)> failed)
    : view_(view), text_(text), exact_(std::move(exact)), failed_(std::move(failed)),
      mailbox_(std::make_shared<Mailbox>())
{
    mailbox_->to = this;
    timer_.start(intervalMs, this);
    // hardware_concurrency may answer 0, hence at least one thread; the callback holds the
    // mailbox, not this, and locks so the destructor cannot clear `to` between check and post.
    text->OnDemandIndex()->Start(std::max(1u, std::thread::hardware_concurrency()), [mailbox = mailbox_] {
        const std::lock_guard<std::mutex> lock(mailbox->mutex);
        if (mailbox->to)
            QMetaObject::invokeMethod(mailbox->to, [to = mailbox->to] { to->takeIn(); }, Qt::QueuedConnection);
    });
}

TextGrowth::~TextGrowth()
{
    // Waits out any thread now posting, so nothing is posted afterwards.
    const std::lock_guard<std::mutex> lock(mailbox_->mutex);
    mailbox_->to = nullptr;
}

bool TextGrowth::Growing() const { return timer_.isActive() && ours(); }

void TextGrowth::TakeInFirst(int mostMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(mostMs);
    // Ends at the first byte, at the end of growth or at the deadline.
    while (Growing() && view_.LengthBytes() == 0 && std::chrono::steady_clock::now() < end) {
        takeIn();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

void TextGrowth::timerEvent(QTimerEvent *e)
{
    if (e->timerId() == timer_.timerId()) takeIn();
    else QObject::timerEvent(e);
}

void TextGrowth::takeIn()
{
    // Late queued calls after growth ended do nothing.
    if (!timer_.isActive()) return;
    if (!ours()) {
        timer_.stop();
        return;
    }
    try {
        view_.TakeInCounted();
        // A nonzero errno from the count goes to failed_ like any thrown error.
        if (const int error = view_.Text().OnDemandIndex()->Failed())
            throw std::system_error(error, std::generic_category());
    } catch (...) {
        timer_.stop();
        failed_(std::current_exception());
        return;
    }
    if (view_.Text().LineCountExact()) {
        timer_.stop();
        exact_();
    }
}
