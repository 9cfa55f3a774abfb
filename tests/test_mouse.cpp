// The mouse in the panes, beside Qt's own QPlainTextEdit: a selection drag
// held past the view's edge ends under the pointer, kept to what is shown,
// and scrolls at Qt's pace, as a drag of text held near an edge does; text
// moved by a drag is one undo step, and a drop caret shows where a drag's
// text would land.
#include "modal.h"
#include "testmain.h"
#include "text_view.h"
#include "view_text.h"
#include "window.h"

#include <QAbstractEventDispatcher>
#include <QDrag>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include <array>
#include <set>
#include <string>

namespace {

// Lines of words, the first `wide` ones much wider than the view, CR LF
// between them; `\n` between them for QPlainTextEdit.
std::string linesOf(int lines, int wide, const char *lineBreak)
{
    std::string text;
    for (int line = 0; line < lines; ++line) {
        if (line > 0) text += lineBreak;
        text += "line " + std::to_string(line);
        if (line < wide)
            for (int word = 0; word < 60; ++word) text += " word" + std::to_string(word);
    }
    return text;
}

// A move with the left button held, where QPlainTextEdit's auto-scroll also
// looks for the pointer.
void moveHeld(QWidget *viewport, QPoint at)
{
    QCursor::setPos(viewport->mapToGlobal(at));
    QMouseEvent move(QEvent::MouseMove, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
}

// The auto-scroll timer of a widget, as the event loop holds it: its one
// timer, or the one besides the view's idle measuring (every 0 ms), which a
// scroll may start; an id of 0 when none runs.
QAbstractEventDispatcher::TimerInfo autoScrollTimerOf(QObject *object)
{
    auto timers = QAbstractEventDispatcher::instance()->registeredTimers(object);
    if (timers.size() > 1)
        timers.removeIf([](const QAbstractEventDispatcher::TimerInfo &timer) { return timer.interval == 0; });
    if (timers.size() > 1) qWarning("%lld timers", qlonglong(timers.size()));
    return timers.size() == 1 ? timers.front() : QAbstractEventDispatcher::TimerInfo(0, -1, Qt::CoarseTimer);
}

void tick(QObject *object, int timerId)
{
    QTimerEvent tick(timerId);
    QApplication::sendEvent(object, &tick);
}

// Our view and QPlainTextEdit beside it, the same lines in each, unwrapped.
struct SideBySide {
    TextView view;
    QPlainTextEdit edit;
    SideBySide(int lines, int wide)
    {
        edit.setLineWrapMode(QPlainTextEdit::NoWrap);
        view.SetText(storageOf(linesOf(lines, wide, "\r\n")));
        edit.setPlainText(QString::fromStdString(linesOf(lines, wide, "\n")));
    }
    std::array<QAbstractScrollArea *, 2> boxes() { return {&view, &edit}; }
    // Both shown at the same size.
    bool shown()
    {
        for (QAbstractScrollArea *box : boxes()) {
            box->resize(300, 200);
            box->show();
            if (!QTest::qWaitForWindowExposed(box)) return false;
        }
        return true;
    }
};

QAbstractScrollArea *scrollAreaOf(TMemo *memo) { return static_cast<QAbstractScrollArea *>(memo->Widget()); }

// The columns where two images of a viewport differ, and in how many rows.
struct Difference {
    std::set<int> columns;
    int pixels = 0;
};
Difference differenceOf(const QImage &a, const QImage &b)
{
    Difference difference;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                difference.columns.insert(x);
                ++difference.pixels;
            }
    return difference;
}

QImage imageOf(QWidget *viewport) { return viewport->grab().toImage(); }

// Without a drag of the toolkit's own under way, the action a drag proposes
// comes from the keys held: Shift proposes a move, as a drag of the
// selection does.
constexpr Qt::KeyboardModifiers proposingMove = Qt::ShiftModifier;

// A drag over a viewport as the toolkit delivers it: enter and move.
bool dragOver(QWidget *viewport, const QMimeData &data, QPoint at, Qt::KeyboardModifiers keys = Qt::NoModifier)
{
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(viewport, &move);
    return move.isAccepted();
}

void dragLeave(QWidget *viewport)
{
    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport, &leave);
}

}  // namespace

class TestMouse : public QObject {
    Q_OBJECT
    TfmMain *window = nullptr;

private slots:
    // The caret shows steadily: a blink would change the images compared.
    void initTestCase() { QApplication::setCursorFlashTime(0); }
    void cleanup()
    {
        TMemo::SetCapacity(TMemo::DefaultCapacity());
        if (window) closeWindow(window);
    }

    // Held right of the view and then left of it with Word Wrap off, a
    // selection drag scrolls the view to the line's end and back to its
    // start, and ends there, as in QPlainTextEdit; held below and above, it
    // ends on the last row shown and the first. All the while it ends under
    // the pointer kept to the view.
    void dragHeldPastTheEdge_data()
    {
        QTest::addColumn<bool>("sideways");
        QTest::newRow("right, then left") << true;
        QTest::newRow("below, then above") << false;
    }
    void dragHeldPastTheEdge()
    {
        QFETCH(bool, sideways);
        SideBySide both(60, 1);
        QVERIFY(both.shown());
        TextView &view = both.view;
        QPlainTextEdit &edit = both.edit;
        const size_t lineEnd = view.Text().LineStart(1) - 2;
        QVERIFY(view.horizontalScrollBar()->maximum() > 0);

        for (QAbstractScrollArea *box : both.boxes()) {
            QWidget *viewport = box->viewport();
            const QSize size = viewport->size();
            // The line's end, or the text's end, and then its start.
            auto selectionEnd = [&] {
                if (box == &view) {
                    const size_t caret = view.Caret();
                    const size_t line = view.Text().LineOf(caret);
                    return QPoint(int(caret - view.Text().LineStart(line)), int(line));
                }
                const QTextCursor cursor = edit.textCursor();
                return QPoint(cursor.positionInBlock(), cursor.blockNumber());
            };
            auto shownUnderThePointer = [&](QPoint shown) {
                return box != &view || view.Caret() == view.PositionAt(shown);
            };
            QScrollBar *bar = sideways ? box->horizontalScrollBar() : box->verticalScrollBar();
            const int y = 5;
            QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(100, y));
            const QPoint farEnd = sideways ? QPoint(size.width() + 30, y) : QPoint(100, size.height() + 30);
            const QPoint farShown = sideways ? QPoint(size.width() - 1, y) : QPoint(100, size.height() - 1);
            const QPoint lastPlace = sideways ? QPoint(int(lineEnd), 0) : QPoint(QString("line 59").size(), 59);
            moveHeld(viewport, farEnd);
            QTRY_VERIFY_WITH_TIMEOUT(bar->value() == bar->maximum() && selectionEnd() == lastPlace, 20000);
            QVERIFY(shownUnderThePointer(farShown));
            moveHeld(viewport, sideways ? QPoint(-30, y) : QPoint(100, -30));
            // Back at the text's first row, or at the line's start.
            QTRY_VERIFY_WITH_TIMEOUT(
                bar->value() == 0 && selectionEnd().y() == 0 && (!sideways || selectionEnd().x() == 0), 20000);
            QVERIFY(shownUnderThePointer(sideways ? QPoint(0, y) : QPoint(100, 0)));
            QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(100, y));
        }
    }

    // Each step of the auto-scroll comes when QPlainTextEdit's comes, at
    // every distance past every edge, and scrolls as far: a row, or 20
    // pixels sideways. A drag of text held over the view within 20 pixels of
    // an edge scrolls it as a drag over QPlainTextEdit does: the same steps
    // at the same pace, none farther inside.
    void autoScrollPace_data()
    {
        QTest::addColumn<QPoint>("direction");
        QTest::addColumn<bool>("byDrag");
        // Selecting, past the edge (1: the first pixel outside); dragging
        // text, inside it (0: the viewport's last pixel that way).
        QTest::addColumn<int>("distancePx");
        for (const auto &[name, direction] : {std::pair("below", QPoint(0, 1)), std::pair("above", QPoint(0, -1)),
                                              std::pair("right", QPoint(1, 0)), std::pair("left", QPoint(-1, 0))}) {
            for (int past : {1, 2, 4, 8, 10, 14, 20, 35, 70, 100})
                QTest::addRow("%s %d px", name, past) << direction << false << past;
            for (int inside : {0, 3, 10, 18, 19, 25})
                QTest::addRow("a drag of text, %s, %d px inside", name, inside) << direction << true << inside;
        }
    }
    void autoScrollPace()
    {
        QFETCH(QPoint, direction);
        QFETCH(bool, byDrag);
        QFETCH(int, distancePx);
        SideBySide both(200, 200);
        QVERIFY(both.shown());
        QMimeData data;
        data.setText("dropped");
        struct Steps {
            int intervalMs, rows, px;
        };
        Steps steps[2];
        int box = 0;
        for (QAbstractScrollArea *area : both.boxes()) {
            QTRY_VERIFY_WITH_TIMEOUT(!both.view.Measuring(), 20000);
            QScrollBar *rows = area->verticalScrollBar(), *columns = area->horizontalScrollBar();
            QVERIFY(columns->maximum() > 100);
            rows->setValue(rows->maximum() / 2);
            columns->setValue(columns->maximum() / 2);
            QTRY_VERIFY_WITH_TIMEOUT(!both.view.Measuring(), 20000);
            QWidget *viewport = area->viewport();
            const QPoint middle(viewport->width() / 2, viewport->height() / 2);
            // The viewport's last pixel on the side the pointer leaves by.
            const QPoint edge(std::clamp(middle.x() + direction.x() * middle.x() * 2, 0, viewport->width() - 1),
                              std::clamp(middle.y() + direction.y() * middle.y() * 2, 0, viewport->height() - 1));
            if (byDrag) {
                dragOver(viewport, data, edge - direction * distancePx);
            } else {
                QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, middle);
                moveHeld(viewport, edge + direction * distancePx);
            }
            const int rowsBefore = rows->value(), pxBefore = columns->value();
            const int timerId = autoScrollTimerOf(area).timerId;
            if (timerId) tick(area, timerId);
            steps[box++] = {timerId ? autoScrollTimerOf(area).interval : 0, rows->value() - rowsBefore,
                            columns->value() - pxBefore};
            if (byDrag) dragLeave(viewport);
            else QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, middle);
        }
        const Steps &ours = steps[0], &qt = steps[1];
        qInfo("%d px %s: a step every %d ms (Qt's %d ms), %d rows, %d px", distancePx, byDrag ? "inside" : "past",
              ours.intervalMs, qt.intervalMs, ours.rows, ours.px);
        QCOMPARE(ours.rows, qt.rows);
        QCOMPARE(ours.px, qt.px);
        const bool scrolls = ours.rows || ours.px;
        if (byDrag) QCOMPARE(scrolls, distancePx < 19);
        // Qt's steps come as often as its event loop turns from 70 pixels
        // on; ours at most every millisecond. Under a drag, Qt's timer runs
        // on, idle, where it does not scroll; ours stops.
        if (!byDrag || scrolls) QCOMPARE(ours.intervalMs, std::max(1, qt.intervalMs));
    }

    // Held at a pane's bottom edge, a drag of text scrolls the pane to the
    // text's end, the drop caret going along, and the text dropped there
    // lands there.
    void dropOnTextScrolledToUnderADrag()
    {
        window = openWindow();
        auto *view = dynamic_cast<TextView *>(window->mmRight->Widget());
        QVERIFY(view);
        const std::string lines = linesOf(100, 0, "\r\n");
        view->ReplaceSelection(lines.data(), lines.size());
        view->SetSelection(0, 0);
        view->ScrollToLine(0);
        QWidget *viewport = view->viewport();
        QScrollBar *bar = view->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), 0);
        QMimeData data;
        data.setText("dropped");
        const QPoint at(viewport->width() - 10, viewport->height() - 2);  // past the lines' ends
        QVERIFY(dragOver(viewport, data, at));
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() == bar->maximum(), 20000);
        // The drop caret stands where the text would land, on the last row.
        const QImage before = imageOf(viewport);
        view->SetDropCaret(std::nullopt);
        const Difference caret = differenceOf(before, imageOf(viewport));
        QCOMPARE(caret.columns.size(), size_t(1));
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(textOf(*view), lines + "dropped");
    }

    // Text dragged within a pane moves in one undo step; dragged to the
    // other pane it leaves the first in that pane's own step, as
    // QPlainTextEdit's does. While the drag is over a pane, a drop caret
    // shows where the text would land, and goes with the drop. Text dropped
    // onto itself is refused, with no caret; a pane too full to take it
    // refuses it, and the text stays where it was.
    void moveByDrag_data()
    {
        QTest::addColumn<bool>("toOther");
        QTest::addColumn<bool>("ontoItself");
        QTest::addColumn<bool>("full");
        QTest::addColumn<std::string>("fromAfter");
        QTest::addColumn<std::string>("toAfter");
        const std::string unmoved = "one two three";
        QTest::newRow("within the pane") << false << false << false << std::string("one threetwo ")
                                         << std::string("one threetwo ");
        QTest::newRow("to the other pane")
            << true << false << false << std::string("one three") << std::string("abctwo ");
        QTest::newRow("onto itself") << false << true << false << unmoved << unmoved;
        QTest::newRow("to a full pane") << true << false << true << unmoved << std::string("abc and more");
    }
    void moveByDrag()
    {
        QFETCH(bool, toOther);
        QFETCH(bool, ontoItself);
        QFETCH(bool, full);
        QFETCH(std::string, fromAfter);
        QFETCH(std::string, toAfter);
        window = openWindow();
        typeInto(window->mmRight, "abc");
        if (full) typeInto(window->mmRight, " and more");
        typeInto(window->mmLeft, "one two three");
        window->mmLeft->SetSelStart(4);
        window->mmLeft->SetSelLength(4);
        auto *from = dynamic_cast<TextView *>(window->mmLeft->Widget());
        auto *to = dynamic_cast<TextView *>((toOther ? window->mmRight : window->mmLeft)->Widget());
        QVERIFY(from && to);
        QWidget *target = to->viewport();
        QWidget *source = from->viewport();
        int x = 0;  // in "two"
        while (x < source->width() && from->PositionAt(QPoint(x, 5)) != 5) ++x;
        const QPoint dropAt =
            ontoItself ? QPoint(x + 2, 5) : QPoint(target->width() - 10, 5);  // or past the line's end
        bool caretShown = false, caretGone = false;
        ModalScript script;
        if (full) {
            TMemo::SetCapacity(13);  // what the left pane holds
            script.message("Text exceeds memo capacity.", QMessageBox::Ok, "Pairpad 1.0");
        }
        from->runDrag = [&](QDrag &drag) {
            const QImage before = imageOf(target);
            if (!dragOver(target, *drag.mimeData(), dropAt, proposingMove)) {
                caretGone = differenceOf(before, imageOf(target)).pixels == 0;
                return Qt::IgnoreAction;
            }
            const Difference caret = differenceOf(before, imageOf(target));
            caretShown = caret.columns.size() == 1 && caret.pixels >= QFontMetrics(to->TextFont()).height() - 2;
            QDropEvent drop(QPointF(dropAt), Qt::CopyAction | Qt::MoveAction, drag.mimeData(), Qt::LeftButton,
                            proposingMove);
            QApplication::sendEvent(target, &drop);
            const QImage after = imageOf(target);
            to->SetDropCaret(std::nullopt);
            caretGone = differenceOf(after, imageOf(target)).pixels == 0;
            return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
        };
        QTest::mousePress(source, Qt::LeftButton, Qt::NoModifier, QPoint(x, 5));
        moveHeld(source, QPoint(x + 3 * QApplication::startDragDistance(), 5));
        QTest::mouseRelease(source, Qt::LeftButton, Qt::NoModifier, QPoint(x, 5));
        QCOMPARE(caretShown, !ontoItself);
        QVERIFY(caretGone);
        QCOMPARE(textOf(*from), fromAfter);
        QCOMPARE(textOf(*to), toAfter);
        QVERIFY2(script.done(), qPrintable(script.report()));
        if (ontoItself || full) return;

        from->Undo();
        QCOMPARE(textOf(*from), std::string("one two three"));
        if (toOther) {
            QCOMPARE(textOf(*to), std::string("abctwo "));
            to->Undo();
            QCOMPARE(textOf(*to), std::string("abc"));
        }
        from->Redo();
        QCOMPARE(textOf(*from), fromAfter);
    }

    // A drag of text over a pane from elsewhere draws a drop caret and
    // takes it away when the drag leaves, as over QPlainTextEdit.
    void dropCaretComesAndGoes()
    {
        window = openWindow();
        typeInto(window->mmRight, "some text");
        QPlainTextEdit edit;
        edit.setPlainText("some text");
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QMimeData data;
        data.setText("dropped");
        for (QWidget *viewport : {edit.viewport(), scrollAreaOf(window->mmRight)->viewport()}) {
            window->mmLeft->SetFocus();  // the pane's own caret stays as it is
            const QImage before = imageOf(viewport);
            QVERIFY(dragOver(viewport, data, QPoint(20, 5)));
            const Difference caret = differenceOf(before, imageOf(viewport));
            QCOMPARE(caret.columns.size(), size_t(1));
            QVERIFY(*caret.columns.begin() > 4 && *caret.columns.begin() < 40);
            dragLeave(viewport);
            QCOMPARE(differenceOf(before, imageOf(viewport)).pixels, 0);
        }
    }
};

PAIRPAD_TEST_MAIN(TestMouse)
#include "test_mouse.moc"
