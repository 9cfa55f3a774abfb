// The text view inside a memo, shared by the memo's own sources only.
#pragma once

#include "memo.h"
#include "notice_bar.h"
#include "text_view.h"

class TMemo::Editor : public TextView {
public:
    explicit Editor(TMemo *memo);

    // Data for the clipboard or a drag of the text's bytes [start, end).
    QMimeData *mimeData(size_t start, size_t end) const;
    // Offers the selection to the X primary selection.
    void offerSelection() const;
    // The notice above the text, and the room the view leaves it.
    NoticeBar *notice;
    void placeNotice();

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void changeEvent(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    // Whether dropping there would move the text dragged from this memo
    // onto itself.
    bool movesOntoItself(const QDropEvent &e, size_t at) const;

    TMemo *memo_;
};
