// A text read on demand grows at its end while its file is counted in the
// background: the view takes in what was counted on a timer, and at once
// when the count ends. Shared by the memo's own sources only.
#pragma once

#include "text_view.h"

#include <QBasicTimer>
#include <QObject>

#include <functional>
#include <memory>
#include <string>

class TextGrowth : public QObject {
public:
    // How often the view takes in what was counted.
    static constexpr int intervalMs = 20;

    // Starts the count of `text`, the view's text, a file read on demand,
    // on every core. `exact` runs once the text holds the whole file; `failed` with
    // the error where the file could not be read, after which it grows no
    // more. Raises std::system_error when no thread can be had.
    TextGrowth(TextView &view, const std::shared_ptr<TextStorage> &text, std::function<void()> exact,
                std::function<void(std::exception_ptr)> failed);
    ~TextGrowth() override;
    TextGrowth(const TextGrowth &) = delete;
    TextGrowth &operator=(const TextGrowth &) = delete;

    // Whether the view's text is the one it follows, still growing.
    bool Growing() const;
    // Takes in the file's first chunks as soon as they are counted, waiting
    // for them no longer than `mostMs`, so that the first paint shows the
    // first screen.
    void TakeInFirst(int mostMs);

protected:
    void timerEvent(QTimerEvent *e) override;

private:
    // Where the counting threads post the word that they are done; cleared
    // when this goes, so that nothing is posted to it afterwards.
    struct Mailbox;
    void takeIn();

    TextView &view_;
    // The text it follows: another text put in the view is left alone.
    std::weak_ptr<const TextStorage> text_;
    bool ours() const { return text_.lock().get() == &view_.Text(); }
    std::function<void()> exact_;
    std::function<void(std::exception_ptr)> failed_;
    std::shared_ptr<Mailbox> mailbox_;
    QBasicTimer timer_;
};
