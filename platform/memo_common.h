// What the memo adds around its text view: the clipboard's formats, the
// keys every text box has besides the view's own, and what a drop carries.
#pragma once

#include "memo.h"
#include "text_mime.h"

#include <QDropEvent>
#include <QMimeData>
#include <QString>

#include <string>

// Clipboard text kept as the memo's bytes and converted only when another
// program asks for it: bytes that are not valid UTF-8 must come back
// unchanged when pasted here. Other programs get the desktop's LF line
// breaks: a CR before each LF would reach a terminal as part of every command.
class ClipboardText : public QMimeData {
public:
    explicit ClipboardText(QByteArray bytes) : bytes_(std::move(bytes)) {}
    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override { return formats().contains(mimeType); }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QByteArray bytes_;
};

// Whether the data holds text the memo can take.
bool HasMemoText(const QMimeData *source);

// The clipboard keys of every text box besides Ctrl+C, Ctrl+V and Ctrl+X
// (menu shortcuts), through the memo's own commands.
struct EditKey {
    int key;
    Qt::KeyboardModifiers modifiers;
    void (TMemo::*command)();
};
extern const EditKey EditKeys[3];
// Runs the memo's command for the key, if it has one.
bool RunEditKey(TMemo &memo, const QKeyEvent &e);
// Whether a key is a menu's shortcut, served before the text control sees it.
bool IsMenuShortcutKey(const QKeyEvent &e);

// The first local file among dropped data, or an empty name.
QString DroppedFile(const QMimeData *data);

// A dropped file is only ever taken as a copy: a file manager that was told
// it had been moved would delete the file just opened.
template <class Event> void TakeFileAsCopy(Event *e)
{
    if (e->possibleActions() & Qt::CopyAction) {
        e->setDropAction(Qt::CopyAction);
        e->accept();
    } else {
        e->ignore();
    }
}
// Raises the memo's OnDropFile for the file once the drop is over: the
// source waits for its end while a question or an error box would be open.
void OpenDroppedFileLater(QObject *context, TMemo *memo, const QString &file);
