// The Scintilla control inside a memo, shared by the memo's own sources only.
#pragma once

#include "memo.h"

#include <Qsci/qsciscintillabase.h>
#include <cstdint>

class TMemo::Editor : public QsciScintillaBase {
public:
    explicit Editor(TMemo *memo);
    ~Editor() override;

    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0) const
    {
        return SendScintilla(message, wParam, lParam);
    }
    long sendText(unsigned int message, unsigned long wParam, const char *text) const
    {
        return SendScintilla(message, uintptr_t(wParam), text);
    }
    const char *characters() const
    {
        return static_cast<const char *>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
    }
    long length() const { return send(SCI_GETLENGTH); }
    unsigned char byteAt(long position) const { return static_cast<unsigned char>(send(SCI_GETCHARAT, position)); }

    // Clipboard and drag data (memo_clipboard.cpp).
    QByteArray fromMimeData(const QMimeData *source, bool &rectangular) const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    QMimeData *toMimeData(const QByteArray &text, bool) const override;
    // A dropped file goes to the memo's OnDropFile, dropped text into the text.
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

protected:
    // Keys (memo_keys.cpp).
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

    // The context menu and the middle click paste as every paste does
    // (memo_clipboard.cpp).
    void contextMenuEvent(QContextMenuEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;

    void wheelEvent(QWheelEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    TMemo *memo_;
};

// The keys of a plain text box, replacing Scintilla's own (memo_keys.cpp).
void AssignPlainKeys(const QsciScintillaBase &editor);

// Text controls get a plain accessible object and send only the notifications
// of change the memo needs while no assistive technology listens; while one
// listens, QScintilla's full accessible object tells it of every insertion and
// deletion (memo_accessible.cpp).
void RegisterTextControl(const QsciScintillaBase *control);
void UnregisterTextControl(const QsciScintillaBase *control);
void ApplyModificationMask(const QsciScintillaBase &control);
// Only the memo's own notifications, whoever listens: for replacing the whole
// text, which would otherwise be sent in full to an assistive technology.
void NarrowModificationMask(const QsciScintillaBase &control);

// Settings that belong to a Scintilla document rather than to the view
// (memo_document.cpp).
void ConfigureDocument(const QsciScintillaBase &editor);
// The indicator that draws strikeout.
constexpr int StrikeIndicator = 8;
