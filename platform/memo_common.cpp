/*
 * Lets the memo's bytes travel through the clipboard, maps the extra clipboard keys to the memo's
 * own commands, finds a dropped local file and opens it only after the drop ends, and holds the
 * wrap and scroll-bar settings. ClipboardText gives the bytes back unchanged in the memo's own
 * format. Other formats get LF line breaks. Both wrap setters call applyWrap, so the two settings
 * can be set in either order.
 */
#include "memo_common.h"

#include "application.h"
#include "menus.h"
#include "qtconvert.h"
#include "textfile.h"

#include <QKeyEvent>
#include <QUrl>

QStringList ClipboardText::formats() const { return {PairpadTextMime, "text/plain;charset=utf-8", "text/plain"}; }

QVariant ClipboardText::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (mimeType == PairpadTextMime) return bytes_;
    QByteArray desktopText = bytes_;
    // Only CRLF pairs are changed: "a\r\nb" goes out as "a\nb", and a lone CR stays.
    desktopText.replace("\r\n", "\n");
    if (type.id() == QMetaType::QString) return QString::fromUtf8(desktopText);
    return desktopText;
}

bool HasMemoText(const QMimeData *source)
{
    return source && (source->hasFormat(PairpadTextMime) || source->hasText());
}

const EditKey EditKeys[3] = {
    {Qt::Key_Insert, Qt::ShiftModifier, &TMemo::PasteFromClipboard},
    {Qt::Key_Insert, Qt::ControlModifier, &TMemo::CopyToClipboard},
    {Qt::Key_Delete, Qt::ShiftModifier, &TMemo::CutToClipboard},
};

bool RunEditKey(TMemo &memo, const QKeyEvent &e)
{
    // Only these four modifiers count, so flags such as the keypad's do not stop a match.
    // Shift+Insert pastes, while Ctrl+Shift+Insert matches no entry and returns false.
    const Qt::KeyboardModifiers modifiers =
        e.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    for (const EditKey &k : EditKeys) {
        if (e.key() != k.key || modifiers != k.modifiers) continue;
        (memo.*k.command)();
        return true;
    }
    return false;
}

bool IsMenuShortcutKey(const QKeyEvent &e)
{
    // Key code and modifier bits are OR-ed into one int, as Qt encodes a combination.
    const int combination =
        e.key() | int(e.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    return IsMenuShortcut(combination);
}

QString DroppedFile(const QMimeData *data)
{
    if (!data || !data->hasUrls()) return {};
    for (const QUrl &url : data->urls())
        if (url.isLocalFile()) return url.toLocalFile();
    return {};
}

void OpenDroppedFileLater(QObject *context, TMemo *memo, const QString &file)
{
    QMetaObject::invokeMethod(
        context,
        [memo, name = fromQString(file)] {
            // OnDropFile is checked when the queued call runs, not when the drop happened.
            if (memo->OnDropFile) Guarded([&] { memo->OnDropFile(name); });
        },
        Qt::QueuedConnection);
}

// Wrapping and the scroll bars, which each control applies (applyWrap).
bool TMemo::hasHorizontalBar() const
{
    return scrollBars_ == TScrollStyle::ssHorizontal || scrollBars_ == TScrollStyle::ssBoth;
}

// With word wrap on but ssBoth scroll bars, this is false.
bool TMemo::Wrapping() const { return wordWrap_ && !hasHorizontalBar(); }

void TMemo::SetWordWrap(bool wordWrap)
{
    wordWrap_ = wordWrap;
    applyWrap();
}

void TMemo::SetScrollBars(TScrollStyle scrollBars)
{
    scrollBars_ = scrollBars;
    applyWrap();
}
