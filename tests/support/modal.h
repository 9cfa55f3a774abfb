// Answers modal dialogs and message boxes as they appear, in the order the
// test expects them, and records any that was not expected.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

class QWidget;

class ModalScript : public QObject {
public:
    using Step = std::function<void(QWidget *dialog, QStringList &errors)>;

    ModalScript();
    ~ModalScript() override;

    // A message box with this text (and caption when given): press a button.
    ModalScript &message(const QString &text, int button, const QString &caption = QString());
    // A file dialog with this title: confirm the name, or cancel when empty.
    ModalScript &file(const QString &title, const QString &path);
    // Any other dialog, answered by a step of the test's own.
    ModalScript &step(const QString &what, Step step);

    // True when every expected dialog came and nothing else did.
    bool done() const { return steps_.empty() && errors_.isEmpty(); }
    QString report() const;
    // What was seen, in order: a title or text per dialog.
    const QStringList &seen() const { return seen_; }

private:
    void poll();
    struct Expected {
        QString what;
        Step step;
    };
    std::vector<Expected> steps_;
    QStringList errors_;
    QStringList seen_;
    QTimer timer_;
};
