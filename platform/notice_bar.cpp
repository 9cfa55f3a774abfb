#include "notice_bar.h"

#include "application.h"
#include "qtconvert.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

NoticeBar::NoticeBar(QWidget *parent) : QFrame(parent), label_(new QLabel(this)), buttonRow_(new QHBoxLayout)
{
    setObjectName("notice");
    setAccessibleName("Notice");
    setFrameShape(QFrame::StyledPanel);
    // The colours of a tooltip: a note beside the text, not part of it.
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    setAutoFillBackground(true);
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::PlainText);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(label_, 1);
    layout->addLayout(buttonRow_);
    hide();
}

void NoticeBar::Show(const std::string &text, const std::vector<std::string> &buttons,
                     std::function<void(int button)> answered)
{
    // Later: the press of one of them may be what shows the new notice.
    for (QPushButton *button : buttons_) {
        button->hide();
        button->deleteLater();
    }
    buttons_.clear();
    answered_ = std::move(answered);
    label_->setText(toQString(text));
    setAccessibleDescription(toQString(text));
    for (size_t i = 0; i < buttons.size(); ++i) {
        auto *button = new QPushButton(toQString(buttons[i]), this);
        // A click leaves the keyboard where it was: in the text.
        button->setFocusPolicy(Qt::TabFocus);
        connect(button, &QPushButton::clicked, this, [this, i] { Press(int(i)); });
        buttonRow_->addWidget(button);
        buttons_.push_back(button);
    }
    show();
    if (onShownOrHidden) onShownOrHidden();
}

void NoticeBar::Dismiss()
{
    answered_ = nullptr;
    if (isHidden()) return;
    hide();
    if (onShownOrHidden) onShownOrHidden();
}

std::string NoticeBar::Text() const { return isHidden() ? std::string() : label_->text().toStdString(); }

void NoticeBar::Press(int button)
{
    hide();
    if (onShownOrHidden) onShownOrHidden();
    // The answer may show another notice: it is taken first.
    std::function<void(int)> answered = std::move(answered_);
    answered_ = nullptr;
    if (answered) Guarded([&] { answered(button); });
}
