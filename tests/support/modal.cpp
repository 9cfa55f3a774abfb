/*
 * Polls every 5 ms for the active modal widget, marks each new visible one with a property so it
 * is handled once, records its title or text in seen_, and hands it to the front of the queue of
 * expected steps. message, file and step only append to that queue and return the script, so calls
 * chain in the order dialogs should appear. Mismatches and unexpected dialogs add to errors_, and
 * report joins them with steps that never came.
 */
#include "modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

// A timer is used because a modal dialog runs its own event loop, so the test's code after opening
// one does not resume until it closes, while the timer still fires.
ModalScript::ModalScript()
{
    connect(&timer_, &QTimer::timeout, this, &ModalScript::poll);
    timer_.start(5);
}

ModalScript::~ModalScript() { timer_.stop(); }

ModalScript &ModalScript::message(const QString &text, int button, const QString &caption)
{
    // Captures by value, since the step runs long after this call returns; a box of the wrong kind
    // is closed so it does not stay open waiting.
    return step("message \"" + text + "\"", [=](QWidget *dialog, QStringList &errors) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        if (!box) {
            errors << "expected message \"" + text + "\", got " + dialog->metaObject()->className();
            dialog->close();
            return;
        }
        if (box->text() != text) errors << "message text \"" + box->text() + "\", expected \"" + text + "\"";
        if (!caption.isNull() && box->windowTitle() != caption)
            errors << "message caption \"" + box->windowTitle() + "\", expected \"" + caption + "\"";
        // The int is cast to a standard button; a box without that button gets an error and is
        // closed instead.
        QAbstractButton *b = box->button(QMessageBox::StandardButton(button));
        if (!b) {
            errors << "message has no button " + QString::number(button);
            box->close();
            return;
        }
        b->click();
    });
}

ModalScript &ModalScript::file(const QString &title, const QString &path)
{
    return step("file dialog \"" + title + "\"", [=](QWidget *dialog, QStringList &errors) {
        auto *fileDialog = qobject_cast<QFileDialog *>(dialog);
        if (!fileDialog) {
            errors << "expected file dialog \"" + title + "\", got " + dialog->metaObject()->className();
            dialog->close();
            return;
        }
        if (fileDialog->windowTitle() != title)
            errors << "file dialog title \"" + fileDialog->windowTitle() + "\", expected \"" + title + "\"";
        // An empty path means the test expects the dialog to be cancelled.
        if (path.isEmpty()) {
            fileDialog->reject();
            return;
        }
        // Typed into the name field, as a person would.
        auto *name = fileDialog->findChild<QLineEdit *>("fileNameEdit");
        if (!name) {
            errors << "file dialog has no name field";
            fileDialog->reject();
            return;
        }
        name->setText(path);
        static_cast<QDialog *>(fileDialog)->accept();
    });
}

ModalScript &ModalScript::step(const QString &what, Step step)
{
    steps_.push_back({what, std::move(step)});
    return *this;
}

QString ModalScript::report() const
{
    QStringList lines = errors_;
    // Every step still queued stands for an expected dialog that never appeared.
    for (const Expected &e : steps_) lines << "did not appear: " + e.what;
    lines << "seen: " + seen_.join(" | ");
    return lines.join("\n");
}

void ModalScript::poll()
{
    QWidget *dialog = QApplication::activeModalWidget();
    // Without the property, every poll while the same dialog stays active would answer it again.
    if (!dialog || dialog->property("answeredByScript").toBool() || !dialog->isVisible()) return;
    dialog->setProperty("answeredByScript", true);
    auto *box = qobject_cast<QMessageBox *>(dialog);
    seen_ << (box ? box->windowTitle() + ": " + box->text() : dialog->windowTitle());
    // With no step left, the dialog is dismissed through its escape button when it has one,
    // otherwise closed.
    if (steps_.empty()) {
        errors_ << "unexpected dialog: " + seen_.last();
        if (box && box->escapeButton()) box->escapeButton()->click();
        else dialog->close();
        return;
    }
    // The step is copied out before erase destroys it; with the dialog as the timer's context, the
    // call is dropped if the dialog is destroyed first.
    Expected next = steps_.front();
    steps_.erase(steps_.begin());
    // Answer from the event loop, not from inside the poll.
    QTimer::singleShot(0, dialog, [dialog, next, this] { next.step(dialog, errors_); });
}
