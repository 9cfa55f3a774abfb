// A notice inside a text control, above its text, as editors tell that a
// file changed on disk: a line of text and a few buttons. It takes no
// keyboard focus as it shows, so typing goes on; pressing a button hides it
// and answers which one.
#pragma once

#include <QFrame>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QHBoxLayout;
class QPushButton;

class NoticeBar : public QFrame {
public:
    explicit NoticeBar(QWidget *parent);

    // Shows the text and buttons in place of any notice shown before.
    void Show(const std::string &text, const std::vector<std::string> &buttons,
              std::function<void(int button)> answered);
    // Hides the notice unanswered.
    void Dismiss();
    // The text shown; empty while hidden.
    std::string Text() const;
    // Presses a button, as a click does.
    void Press(int button);
    // After the notice shows or hides: the host makes room for it.
    std::function<void()> onShownOrHidden;

private:
    QLabel *label_;
    QHBoxLayout *buttonRow_;
    std::vector<QPushButton *> buttons_;
    std::function<void(int button)> answered_;
};
