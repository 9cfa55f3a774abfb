// The text view on its own: a long seeded monkey run of keys, clicks,
// pastes, undo, wrap and font changes, checking the text, the caret and the
// rows after every step; and the rows and the reading place as wrapping and
// the width change.
#include "line_layouts.h"
#include "line_measure.h"
#include "line_rows_in_pieces.h"
#include "line_wrap.h"
#include "measure_scheduler.h"
#include "row_map.h"
#include "text_view.h"
#include "view_text.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <functional>

namespace {

size_t breaksIn(const std::string &text)
{
    size_t breaks = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++breaks;
    return breaks;
}

// The rows of every line, laid out one by one.
size_t rowsLaidOut(TextView &view, double widthPx)
{
    const TextStorage &text = view.Text();
    AdvanceCache advances(view.TextFont());
    RunClassifier classifier(advances);
    size_t rows = 0;
    for (size_t line = 0; line < text.LineCount(); ++line) {
        const size_t start = text.LineStart(line);
        size_t end = text.LineStart(line + 1);
        if (line + 1 < text.LineCount()) end -= 2;
        const std::string bytes = text.Copy(start, end - start);
        LineMeasure measure(classifier, bytes);
        rows += widthPx > 0 ? WrapLine(measure, widthPx).size() : 1;
    }
    return rows;
}

// The start of every row of one line, wrapped afresh from its start.
std::vector<size_t> rowStartsOf(const std::string &line, const QFont &font, double widthPx)
{
    AdvanceCache advances(font);
    RunClassifier classifier(advances);
    LineMeasure measure(classifier, line);
    return WrapLine(measure, widthPx);
}

// The start of each row the view shows, top down, as a click at its left
// edge finds it.
std::vector<size_t> rowStartsShown(TextView &view)
{
    std::vector<size_t> starts;
    for (int y = 0; y < view.viewport()->height(); ++y) {
        const size_t at = view.PositionAt(QPoint(0, y));
        if (at < view.LengthBytes() && (starts.empty() || at != starts.back())) starts.push_back(at);
    }
    return starts;
}

// Whether the rows shown are rows of the line wrapped afresh, one after
// another.
bool shownAreRowsOf(const std::vector<size_t> &shown, const std::vector<size_t> &rows)
{
    if (shown.empty()) return false;
    auto first = std::lower_bound(rows.begin(), rows.end(), shown.front());
    if (first == rows.end() || *first != shown.front() || size_t(rows.end() - first) < shown.size()) return false;
    return std::equal(shown.begin(), shown.end(), first);
}

// The row of the line wrapped afresh that a position is on.
size_t rowOf(const std::vector<size_t> &rows, size_t position)
{
    return size_t(std::upper_bound(rows.begin(), rows.end(), position) - rows.begin()) - 1;
}

void untilMeasured(TextView &view) { QTRY_VERIFY_WITH_TIMEOUT(!view.Measuring(), 20000); }

struct Key {
    int key;
    Qt::KeyboardModifiers modifiers;
    const char *text;
};
const Key monkeyKeys[] = {
    {Qt::Key_A, Qt::NoModifier, "a"},
    {Qt::Key_Space, Qt::NoModifier, " "},
    {Qt::Key_Return, Qt::NoModifier, ""},
    {Qt::Key_Tab, Qt::NoModifier, "\t"},
    {Qt::Key_Backspace, Qt::NoModifier, ""},
    {Qt::Key_Backspace, Qt::ControlModifier, ""},
    {Qt::Key_Delete, Qt::NoModifier, ""},
    {Qt::Key_Delete, Qt::ControlModifier, ""},
    {Qt::Key_Left, Qt::NoModifier, ""},
    {Qt::Key_Right, Qt::ShiftModifier, ""},
    {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, ""},
    {Qt::Key_Right, Qt::ControlModifier, ""},
    {Qt::Key_Up, Qt::NoModifier, ""},
    {Qt::Key_Down, Qt::ShiftModifier, ""},
    {Qt::Key_Home, Qt::NoModifier, ""},
    {Qt::Key_End, Qt::ShiftModifier, ""},
    {Qt::Key_Home, Qt::ControlModifier, ""},
    {Qt::Key_End, Qt::ControlModifier, ""},
    {Qt::Key_PageUp, Qt::NoModifier, ""},
    {Qt::Key_PageDown, Qt::ShiftModifier, ""},
    {Qt::Key_Up, Qt::ControlModifier, ""},
    {Qt::Key_Down, Qt::ControlModifier, ""},
    {Qt::Key_Z, Qt::ControlModifier, ""},
    {Qt::Key_Y, Qt::ControlModifier, ""},
};

// Bytes a paste might bring: words, line breaks, tabs, NUL, bad bytes,
// several scripts.
const char *const pieces[] = {"word",
                              " ",
                              "\r\n",
                              "\t",
                              "\r\n\r\n",
                              std::string_view("\0", 1).data(),
                              "\xff",
                              "\xc3\xa9",
                              "e\xcc\x81",
                              "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d",
                              "\xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7",
                              "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd",
                              "\xe4\xb8\xad\xe6\x96\x87",
                              "\r",
                              "\n"};

// A long line of words with Hebrew, a tab and a word wider than a row here
// and there, between short lines.
std::string longLineAmongShort(size_t shortLinesBefore, size_t longBytes)
{
    std::mt19937 random(11);
    std::string text;
    for (size_t line = 0; line < shortLinesBefore; ++line) text += "short line " + std::to_string(line) + "\r\n";
    std::string line;
    while (line.size() < longBytes) {
        const unsigned what = random() % 50;
        if (what == 0) line += "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d ";
        else if (what == 1) line += "\t";
        else if (what == 2) line += std::string(120, 'W') + " ";
        else line += std::string(1 + random() % 9, char('a' + random() % 26)) + " ";
    }
    return text + line + "\r\nafter\r\n";
}

}  // namespace

class TestTextView : public QObject {
    Q_OBJECT

private slots:
    // Every step leaves a text whose line index agrees with its bytes and a
    // caret on a boundary; undoing everything then walks back through texts
    // the view really had, to the first, and redoing everything comes back.
    void monkey()
    {
        TextView view;
        view.resize(420, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setFocus();
        std::mt19937 random(20261217);
        std::string first;
        for (int line = 0; line < 300; ++line)
            first += "line " + std::to_string(line) + std::string(random() % 90, line % 7 ? 'w' : ' ') + "\r\n";
        view.SetText(storageOf(first));
        std::set<std::string> had{first};
        const int steps = 1500;
        for (int step = 0; step < steps; ++step) {
            const unsigned what = random() % 100;
            if (what < 60) {
                const Key &k = monkeyKeys[random() % std::size(monkeyKeys)];
                QTest::keyClick(&view, Qt::Key(k.key), k.modifiers);
            } else if (what < 75) {
                const size_t length = view.LengthBytes();
                const std::string now = textOf(view);
                // Never between the CR and the LF of a break, as the memo places the caret.
                auto boundary = [&](size_t at) {
                    return at > 0 && at < length && now[at - 1] == '\r' && now[at] == '\n' ? at - 1 : at;
                };
                view.SetSelection(boundary(random() % (length + 1)), boundary(random() % (length + 1)));
                std::string bytes;
                if (random() % 10 == 0) bytes = std::string(2000 + random() % 3000, 'p') + "\r\n";
                for (unsigned n = random() % 4; n > 0; --n) {
                    const char *piece = pieces[random() % std::size(pieces)];
                    bytes += piece == pieces[5] ? std::string(1, '\0') : std::string(piece);
                }
                view.ReplaceSelection(bytes.data(), bytes.size());
            } else if (what < 88) {
                const QPoint at(int(random() % 440) - 10, int(random() % 320) - 10);
                QTest::mouseClick(view.viewport(), Qt::LeftButton,
                                  random() % 4 == 0 ? Qt::ShiftModifier : Qt::NoModifier, at);
            } else if (what < 92) {
                QWheelEvent wheel(QPointF(100, 100), view.viewport()->mapToGlobal(QPointF(100, 100)), QPoint(),
                                  QPoint(0, random() % 2 ? 120 : -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                                  false);
                QCoreApplication::sendEvent(view.viewport(), &wheel);
            } else if (what < 95) {
                view.SetWordWrap(!view.WordWrap());
            } else if (what < 97) {
                QFont font("DejaVu Sans Mono");
                font.setPixelSize(8 + int(random() % 12));
                font.setItalic(random() % 2);
                view.SetTextFont(font);
            } else {
                view.resize(200 + int(random() % 400), 120 + int(random() % 300));
            }
            QCoreApplication::processEvents();

            const std::string now = textOf(view);
            QCOMPARE(view.Text().LineCount(), breaksIn(now) + 1);
            for (size_t position : {view.Caret(), view.Anchor()}) {
                QVERIFY(position <= now.size());
                QVERIFY2(position == 0 || position == now.size() || now[position - 1] != '\r' || now[position] != '\n',
                         qPrintable(QString("step %1: caret between CR and LF").arg(step)));
            }
            QVERIFY(view.verticalScrollBar()->value() <= view.verticalScrollBar()->maximum());
            had.insert(now);
            if (step % 100 == 99) {
                untilMeasured(view);
                const double width = view.WordWrap() ? view.viewport()->width() - 2 * TextView::TextMarginPx : 0;
                QCOMPARE(view.TotalRows(), rowsLaidOut(view, width));
            }
        }

        // Steps the run undid last come back first.
        while (view.CanRedo()) {
            view.Redo();
            QVERIFY2(had.count(textOf(view)), "redo gave a text the view never had");
        }
        const std::string last = textOf(view);
        while (view.CanUndo()) {
            view.Undo();
            QVERIFY2(had.count(textOf(view)), "undo gave a text the view never had");
        }
        QCOMPARE(textOf(view), first);
        while (view.CanRedo()) view.Redo();
        QCOMPARE(textOf(view), last);

        // Once measured, the rows are those of every line laid out.
        view.SetWordWrap(true);
        untilMeasured(view);
        QCOMPARE(view.TotalRows(), rowsLaidOut(view, view.viewport()->width() - 2 * TextView::TextMarginPx));
    }

    // The view draws again only what a step changed: what the window shows
    // after each step is what drawing the whole view afresh gives, so no
    // caret, selection or text is left behind where it no longer is.
    void repaintsLeaveNothingBehind()
    {
        QApplication::setCursorFlashTime(0);  // a caret that does not blink between the two
        TextView view;
        view.resize(360, 240);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setFocus();
        std::mt19937 random(5);
        std::string text;
        for (int line = 0; line < 60; ++line)
            text += std::string(random() % 70, char('a' + line % 26)) + (line % 5 ? " x\r\n" : "\r\n");
        view.SetText(storageOf(text));
        const Key keys[] = {{Qt::Key_A, Qt::NoModifier, "a"},        {Qt::Key_Return, Qt::NoModifier, ""},
                            {Qt::Key_Backspace, Qt::NoModifier, ""}, {Qt::Key_Right, Qt::ShiftModifier, ""},
                            {Qt::Key_Down, Qt::ShiftModifier, ""},   {Qt::Key_Up, Qt::NoModifier, ""},
                            {Qt::Key_End, Qt::NoModifier, ""},       {Qt::Key_Left, Qt::ControlModifier, ""},
                            {Qt::Key_Z, Qt::ControlModifier, ""},    {Qt::Key_Y, Qt::ControlModifier, ""},
                            {Qt::Key_Space, Qt::NoModifier, " "}};
        for (int step = 0; step < 300; ++step) {
            const unsigned what = random() % 10;
            if (what < 7) {
                const Key &k = keys[random() % std::size(keys)];
                QTest::keyClick(&view, Qt::Key(k.key), k.modifiers);
            } else if (what < 9) {
                const QPoint at(int(random() % 360), int(random() % 240));
                QTest::mouseClick(view.viewport(), Qt::LeftButton,
                                  random() % 3 == 0 ? Qt::ShiftModifier : Qt::NoModifier, at);
            } else {
                const size_t length = view.LengthBytes();
                view.SetSelection(random() % (length + 1), random() % (length + 1));
            }
            if (step % 50 == 0) view.SetWordWrap(!view.WordWrap());
            QCoreApplication::processEvents();
            const QRect area(view.viewport()->mapTo(&view, QPoint()), view.viewport()->size());
            const QImage shown =
                view.screen()->grabWindow(view.winId(), area.x(), area.y(), area.width(), area.height()).toImage();
            const QImage afresh = view.viewport()->grab().toImage();
            QVERIFY2(shown.convertToFormat(QImage::Format_RGB32) == afresh.convertToFormat(QImage::Format_RGB32),
                     qPrintable(QString("step %1: the window differs from the view drawn afresh").arg(step)));
        }
    }

    // Edits inside a long wrapped line keep the rows that laying the line out
    // afresh gives: before the edit, past it, and with tabs that the edit moves.
    void longLineEditsKeepItsRows()
    {
        TextView view;
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        std::mt19937 random(11);
        std::string line;
        while (line.size() < 200000)
            line += std::string(1 + random() % 12, char('a' + random() % 26)) + (random() % 40 ? " " : "\t");
        view.SetText(storageOf(line));
        view.SetWordWrap(true);
        const double width = view.viewport()->width() - 2 * TextView::TextMarginPx;
        const char *const typed[] = {"x", " ", "\t", "wordwordwordwordwordwordwordwordwordwordwordwordword",
                                     "e\xcc\x81"};
        for (int edit = 0; edit < 60; ++edit) {
            const size_t at = edit % 3 == 0 ? view.LengthBytes() : random() % view.LengthBytes();
            const size_t removed = random() % 3 == 0 ? random() % 30 : 0;
            view.SetSelection(at, std::min(at + removed, view.LengthBytes()));
            const char *bytes = typed[random() % std::size(typed)];
            view.ReplaceSelection(bytes, std::strlen(bytes), EditKind::Typing);
            untilMeasured(view);
            QCOMPARE(view.TotalRows(), rowsLaidOut(view, width));
        }
    }

    // A jump to the end of a long wrapped line right after it is shown finds
    // the rows there without wrapping the line from its start; they are the
    // rows of the whole line wrapped (with tabs, once idle wrapping reaches
    // them), the text at the top stays put meanwhile, and keys, clicks and
    // typing there work on those rows.
    void jumpIntoALongLine()
    {
        std::mt19937 random(5);
        const auto words = [&](size_t longest, unsigned tabEvery, unsigned shapedEvery) {
            const char *const shaped[] = {"e\xcc\x81t\xc3\xa9", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d",
                                          "\xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7", "\xe4\xb8\xad\xe6\x96\x87"};
            std::string line;
            while (line.size() < (size_t(3) << 19)) {
                if (shapedEvery && random() % shapedEvery == 0) line += shaped[random() % std::size(shaped)];
                else line += std::string(1 + random() % longest, char('a' + random() % 26));
                line += tabEvery && random() % tabEvery == 0 ? "\t" : " ";
            }
            return line;
        };
        const struct {
            const char *name;
            std::string line;
            bool exactAtOnce;  // a tab's width depends on the x, which is estimated until measured
        } cases[] = {
            {"words", words(12, 0, 0), true},
            {"words and tabs", words(12, 30, 0), false},
            {"words wider than a row", words(120, 0, 0), true},
            {"several scripts", words(10, 0, 40), true},
        };
        for (const auto &c : cases) {
            const std::string &line = c.line;
            TextView view;
            view.resize(400, 300);
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            view.setFocus();
            view.SetText(storageOf(line));
            view.SetWordWrap(true);
            const double width = view.viewport()->width() - 2 * TextView::TextMarginPx;
            const std::vector<size_t> rows = rowStartsOf(line, view.TextFont(), width);
            QVERIFY(rows.size() > 1000);

            // The line's layout on its own: the rows at the end are found,
            // and those before them are left to find.
            {
                auto text = storageOf(line);
                LineLayouts layouts(view.TextFont());
                layouts.SetText(text.get());
                layouts.SetWrapWidth(width);
                LaidOutLine &laidOut = layouts.Line(0);
                const size_t lastRow = laidOut.RowOf(line.size());
                QVERIFY2(!laidOut.RowsFound(), c.name);
                QVERIFY2(laidOut.IsLastRow(lastRow), c.name);
                if (c.exactAtOnce) QCOMPARE(laidOut.RowStartBytes(lastRow), rows.back());
                while (laidOut.FindMoreRows(size_t(256) << 10)) {}
                QCOMPARE(laidOut.Rows(), rows.size());
                QCOMPARE(laidOut.RowOf(line.size()), rows.size() - 1);
                QCOMPARE(laidOut.RowStartBytes(rows.size() - 1), rows.back());
            }

            // The scroll bar dragged to its end shows the end.
            view.viewport()->repaint();
            QScrollBar *bar = view.verticalScrollBar();
            bar->setValue(bar->maximum());
            view.viewport()->repaint();
            const std::vector<size_t> atBarEnd = rowStartsShown(view);
            QVERIFY2(!atBarEnd.empty() && atBarEnd.front() > line.size() / 100 * 95, c.name);
            if (c.exactAtOnce) {
                QVERIFY2(shownAreRowsOf(atBarEnd, rows), c.name);
                QCOMPARE(atBarEnd.back(), rows.back());
            }

            QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
            view.viewport()->repaint();
            QCOMPARE(view.Caret(), line.size());
            const std::vector<size_t> shown = rowStartsShown(view);
            QVERIFY2(shown.size() > 5, c.name);
            if (c.exactAtOnce) {
                QVERIFY2(shownAreRowsOf(shown, rows), c.name);
                QCOMPARE(shown.back(), rows.back());
            }

            // Keys and clicks there, before the rows before them are found.
            const size_t last = rows.size() - 1;
            const auto onRow = [&](size_t position) { return c.exactAtOnce ? rowOf(rows, position) : 0; };
            QTest::keyClick(&view, Qt::Key_Up);
            if (c.exactAtOnce) QCOMPARE(onRow(view.Caret()), last - 1);
            QTest::keyClick(&view, Qt::Key_Down);
            QCOMPARE(view.Caret(), line.size());
            QTest::keyClick(&view, Qt::Key_Home);
            if (c.exactAtOnce) QCOMPARE(view.Caret(), rows.back());
            QTest::keyClick(&view, Qt::Key_End);
            QCOMPARE(view.Caret(), line.size());
            QTest::keyClick(&view, Qt::Key_Up, Qt::ShiftModifier);
            QCOMPARE(view.Anchor(), line.size());
            if (c.exactAtOnce) QCOMPARE(onRow(view.SelectionStart()), last - 1);
            view.viewport()->repaint();
            const std::vector<size_t> shownNow = rowStartsShown(view);
            int rowPx = 1;
            while (view.PositionAt(QPoint(0, rowPx)) == shownNow.front()) ++rowPx;
            QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(60, rowPx * 2 + rowPx / 2));
            QVERIFY2(view.Caret() > shownNow[2] && view.Caret() < shownNow[3], c.name);
            QVERIFY(!view.HasSelection());

            // Typing at the end, then idle wrapping to the end: the rows shown
            // are the edited line's, and the text at the top stays.
            QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClicks(&view, " xyz");
            QCOMPARE(textOf(view), line + " xyz");
            view.viewport()->repaint();
            const size_t topBefore = rowStartsShown(view).front();
            const std::vector<size_t> edited = rowStartsOf(line + " xyz", view.TextFont(), width);
            // Up and Down while the rows before are found keep to the rows
            // there, and the text at the top stays.
            for (int key = 0; view.Measuring(); ++key) {
                QTest::qWait(2);
                QTest::keyClick(&view, key % 2 ? Qt::Key_Down : Qt::Key_Up);
                if (!c.exactAtOnce) continue;
                QCOMPARE(rowOf(edited, view.Caret()), edited.size() - (key % 2 ? 1 : 2));
                view.viewport()->repaint();
                QCOMPARE(rowStartsShown(view).front(), topBefore);
            }
            untilMeasured(view);
            view.viewport()->repaint();
            const std::vector<size_t> shownAfter = rowStartsShown(view);
            QVERIFY2(shownAreRowsOf(shownAfter, edited), c.name);
            QCOMPARE(shownAfter.back(), edited.back());
            QCOMPARE(view.TotalRows(), edited.size());
            // The top row is the one its first byte is on (the same row when
            // the rows found at once were exact).
            QCOMPARE(shownAfter.front(), edited[rowOf(edited, topBefore)]);
            if (c.exactAtOnce) QCOMPARE(shownAfter.front(), topBefore);
        }
    }

    // A long line not laid out is wrapped in pieces of about the bytes asked
    // for, read where the text keeps it or copied out of several pieces of
    // the text first, and its rows in the end are those of a fresh wrap.
    void longLineRowsInPieces()
    {
        const std::string text = longLineAmongShort(3, 300 << 10);
        const size_t lineStart = text.find("short line 2\r\n") + 14;
        const std::string line = text.substr(lineStart, text.find("\r\nafter") - lineStart);
        const QFont font("DejaVu Sans Mono");
        const double widthPx = 250;
        const std::vector<size_t> rows = rowStartsOf(line, font, widthPx);
        size_t longestRow = 0;
        for (size_t row = 0; row < rows.size(); ++row)
            longestRow = std::max(longestRow, (row + 1 < rows.size() ? rows[row + 1] : line.size()) - rows[row]);
        for (const bool inPieces : {false, true}) {
            // Tiny blocks, and an edit inside the line, put it in several runs.
            auto storage = inPieces ? std::make_shared<TextStorage>(4096, 4096) : std::make_shared<TextStorage>();
            storage->Append(text.data(), text.size());
            if (inPieces) {
                storage->Erase(lineStart + 1000, 1);
                storage->Insert(lineStart + 1000, &line[1000], 1);
            }
            AdvanceCache advances(font);
            RunClassifier classifier(advances);
            LineRowsInPieces found(*storage, classifier, widthPx, 3);
            constexpr size_t pieceBytes = 8192;
            size_t pieces = 0, readBefore = found.ReadBytes(), wrappedBefore = 0;
            QCOMPARE(readBefore, inPieces ? size_t(0) : line.size());
            while (!found.FindMore(*storage, pieceBytes)) {
                ++pieces;
                QVERIFY(found.ReadBytes() <= readBefore + pieceBytes);
                QVERIFY(found.WrappedBytes() <= wrappedBefore + pieceBytes + longestRow);
                QVERIFY(found.Rows() <= rows.size());
                readBefore = found.ReadBytes();
                wrappedBefore = found.WrappedBytes();
            }
            QVERIFY(pieces >= line.size() / pieceBytes);
            QCOMPARE(found.Rows(), rows.size());
        }
    }

    // A long line wrapped in pieces and then laid out: the layout goes on
    // from the rows found and the measure they were found with, to the rows
    // of a fresh wrap.
    void longLineRowsInPiecesGoOnInItsLayout()
    {
        const std::string text = longLineAmongShort(3, 300 << 10);
        const size_t lineStart = text.find("short line 2\r\n") + 14;
        const std::string line = text.substr(lineStart, text.find("\r\nafter") - lineStart);
        const QFont font("DejaVu Sans Mono");
        const std::vector<size_t> rows = rowStartsOf(line, font, 200);
        auto storage = storageOf(text);
        LineLayouts layouts(font);
        layouts.SetText(storage.get());
        layouts.SetWrapWidth(200);
        LineRowsInPieces found(*storage, layouts.Classifier(), 200, 3);
        while (found.WrappedBytes() < 100000) found.FindMore(*storage, 8192);
        const size_t rowsFound = found.Rows();
        LaidOutLine &laidOut = layouts.Line(3);
        laidOut.RowOf(10);
        LineRowsInPieces::Found taken = found.TakeFound();
        laidOut.TakeRows(std::move(taken.rowStarts), std::move(taken.measure));
        QVERIFY(laidOut.measure->MeasuredBytes() >= rows[rowsFound - 1]);
        QCOMPARE(laidOut.RowOf(rows[rowsFound - 1]), rowsFound - 1);
        QCOMPARE(laidOut.RowStartBytes(rowsFound / 2), rows[rowsFound / 2]);
        while (laidOut.FindMoreRows(size_t(64) << 10)) {}
        QCOMPARE(laidOut.Rows(), rows.size());
        QCOMPARE(laidOut.RowStartBytes(rows.size() - 1), rows.back());
    }

    // Idle measuring comes to a long line below the lines shown: it is
    // wrapped a slice at a time, no slice taking more than a bounded part of
    // it, while lines are inserted above it, it is edited or it is shown;
    // its rows in the end are those of a fresh wrap, and the top line stays.
    void longLineBelowMeasuredInSlices()
    {
        TextView view;
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const std::string text = longLineAmongShort(200, 4 << 20);
        view.SetText(storageOf(text));
        view.SetWordWrap(true);
        size_t slices = 0;
        for (; view.Measuring(); ++slices) {
            QCoreApplication::processEvents();  // one slice of measuring each
            if (slices == 2) {
                view.SetSelection(0, 0);
                view.ReplaceSelection("new\r\n", 5);
            }
        }
        // At most a mebibyte of a long line a slice.
        QVERIFY2(slices >= 4, qPrintable(QString::number(slices)));
        QCOMPARE(view.TopLine(), size_t(0));
        QCOMPARE(view.TotalRows(), rowsLaidOut(view, view.viewport()->width() - 2 * TextView::TextMarginPx));
        // An edit of the long line while it is measured: measured again.
        const size_t longStart = view.Text().LineStart(201);
        view.SetSelection(longStart + 10, longStart + 10);
        for (int slice = 0; slice < 2; ++slice) QCoreApplication::processEvents();
        view.ReplaceSelection(" abc defgh", 10);
        untilMeasured(view);
        QCOMPARE(view.TotalRows(), rowsLaidOut(view, view.viewport()->width() - 2 * TextView::TextMarginPx));
        // Its start shown while it is measured: it goes on as the lines
        // shown do, the top line staying.
        view.SetText(storageOf(text));
        for (int slice = 0; slice < 3; ++slice) QCoreApplication::processEvents();
        view.ScrollToLine(200);
        untilMeasured(view);
        QCOMPARE(view.TopLine(), size_t(200));
        QCOMPARE(view.PositionAt(QPoint(0, 0)), view.Text().LineStart(200));
        QCOMPARE(view.TotalRows(), rowsLaidOut(view, view.viewport()->width() - 2 * TextView::TextMarginPx));
        // Shown while it is measured: measured as the lines shown are.
        view.SetText(storageOf(text));
        for (int slice = 0; slice < 3; ++slice) QCoreApplication::processEvents();
        QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
        untilMeasured(view);
        QCOMPARE(view.TotalRows(), rowsLaidOut(view, view.viewport()->width() - 2 * TextView::TextMarginPx));
        QCOMPARE(view.Caret(), text.size());
    }

    // A line's rows go from its layout to the row map as measured only once
    // all are found, until then as the layout's estimate, still to be
    // measured: so a line whose rows were asked for off the screen, then
    // forgotten among many lines laid out, is measured in the end rather
    // than left at an estimate.
    void rowsNotedAsFoundOrEstimated()
    {
        {
            const std::string text = longLineAmongShort(20, 300 << 10);
            auto storage = storageOf(text);
            const QFont font("DejaVu Sans Mono");
            LineLayouts layouts(font);
            layouts.SetText(storage.get());
            layouts.SetWrapWidth(200);
            RowMap rows([&](size_t first, size_t lines) {
                return storage->LineStart(first + lines) - storage->LineStart(first);
            });
            rows.SetEstimator(RowEstimator::Wrapped(200, 8));
            rows.Reset(storage->LineCount());
            MeasureScheduler measurer(layouts, rows);
            measurer.SetText(storage.get());
            LaidOutLine &laidOut = layouts.Line(20);
            laidOut.RowOf(1000);
            QVERIFY(!laidOut.RowsFound());
            QVERIFY(measurer.NoteRows(20, laidOut));
            QVERIFY(!rows.IsMeasured(20));
            QCOMPARE(rows.RowsOfLine(20), laidOut.Rows());
            QVERIFY(rows.NeedsMeasuring());
            QVERIFY(!measurer.NoteRows(20, laidOut));
            while (laidOut.FindMoreRows(size_t(64) << 10)) {}
            QVERIFY(measurer.NoteRows(20, laidOut));
            QVERIFY(rows.IsMeasured(20));
            QCOMPARE(rows.RowsOfLine(20), rowStartsOf(laidOut.bytes, font, 200).size());
        }
        TextView view;
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        std::string shortLines;
        for (int line = 0; line < 600; ++line) shortLines += "short " + std::to_string(line) + "\r\n";
        // Its first rows hold more bytes than the rest: an estimate at their
        // rate is short of the rows.
        std::string line;
        while (line.size() < 2000) line += "i ";
        while (line.size() < 50000) line += std::string(25, 'w') + " ";
        view.SetText(storageOf(shortLines + line + "\r\n" + shortLines));
        view.SetWordWrap(true);
        const TextStorage &text = view.Text();
        view.CharacterRectAt(text.LineStart(600) + 10);
        for (size_t other = 0; other < text.LineCount(); ++other)
            if (other != 600) view.RowBytesAt(text.LineStart(other));
        untilMeasured(view);
        QCOMPARE(view.TotalRows(), rowsLaidOut(view, view.viewport()->width() - 2 * TextView::TextMarginPx));
    }

    // Laying out many lines forgets the others but the lines shown and a
    // long line still being wrapped, which keeps the rows it found.
    void forgettingLinesKeepsShownAndLongWork()
    {
        const size_t longLine = 2 * LineLayouts::KeptLines;
        const std::string text = longLineAmongShort(longLine, 300 << 10);
        auto storage = storageOf(text);
        LineLayouts layouts(QFont("DejaVu Sans Mono"));
        layouts.SetText(storage.get());
        layouts.SetWrapWidth(200);
        LaidOutLine &laidOut = layouts.Line(longLine);
        laidOut.RowOf(100000);
        QVERIFY(!laidOut.RowsFound());
        layouts.SetShownLines(0, 10);
        for (size_t line = 0; line < longLine; ++line) layouts.Line(line);
        QCOMPARE(&layouts.Line(longLine), &laidOut);
        for (size_t line = 0; line < 10; ++line) QVERIFY(layouts.IsLaidOut(line));
        QVERIFY(!layouts.IsLaidOut(10));
        // Once its rows are all found it goes as the others do.
        while (laidOut.FindMoreRows(size_t(64) << 10)) {}
        for (size_t line = 10; line < longLine; ++line) layouts.Line(line);
        QVERIFY(!layouts.IsLaidOut(longLine));
    }

    // The text at the top, far into a long line, stays put while the rows
    // of that line are found from its start, though many other lines are
    // laid out meanwhile.
    void topStaysWhileItsLineIsWrapped()
    {
        TextView view;
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        std::mt19937 random(3);
        std::string line;
        while (line.size() < (size_t(2) << 20)) line += std::string(1 + random() % 12, 'a' + char(random() % 26)) + " ";
        std::string text = "first\r\n" + line + "\r\n";
        for (int other = 0; other < 1000; ++other) text += "short " + std::to_string(other) + "\r\n";
        view.SetText(storageOf(text));
        view.SetWordWrap(true);
        view.viewport()->repaint();
        QScrollBar *bar = view.verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        view.viewport()->repaint();
        QCOMPARE(view.TopLine(), size_t(1));
        const size_t top = view.PositionAt(QPoint(0, 0));
        for (size_t other = 2; other < view.Text().LineCount(); ++other) view.RowBytesAt(view.Text().LineStart(other));
        view.viewport()->repaint();
        QCOMPARE(view.PositionAt(QPoint(0, 0)), top);
        untilMeasured(view);
        view.viewport()->repaint();
        QCOMPARE(view.PositionAt(QPoint(0, 0)), top);
        QCOMPARE(view.TotalRows(), rowsLaidOut(view, view.viewport()->width() - 2 * TextView::TextMarginPx));
    }

    // An input method composes in place and commits through the typing
    // path; it sees the text around the caret in UTF-16 units of that text.
    void inputMethod()
    {
        TextView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setFocus();
        const std::string before = "line one\r\n\xc3\xa9t\xc3\xa9 ";
        view.SetText(storageOf(before));
        view.SetSelection(before.size(), before.size());
        QInputMethodEvent compose("ka", {});
        QCoreApplication::sendEvent(&view, &compose);
        QCOMPARE(textOf(view), before);  // composing changes no byte
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf8("\xe3\x81\x8b"));
        QCoreApplication::sendEvent(&view, &commit);
        QCOMPARE(textOf(view), before + "\xe3\x81\x8b");
        QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(textOf(view), before);
        QTest::keyClick(&view, Qt::Key_Y, Qt::ControlModifier);

        // It sees the caret's line.
        const QString surrounding = view.inputMethodQuery(Qt::ImSurroundingText).toString();
        QCOMPARE(surrounding, QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xe3\x81\x8b"));
        QCOMPARE(view.inputMethodQuery(Qt::ImCursorPosition).toInt(), int(surrounding.size()));
        // The caret's rectangle is on the second row, right of its text.
        const QRect caret = view.inputMethodQuery(Qt::ImCursorRectangle).toRect();
        QVERIFY(caret.top() > 0 && caret.left() > 4 * QFontMetrics(view.TextFont()).averageCharWidth());
    }

    // A listener that raises in the middle of an edit (a journal whose
    // thread cannot start) leaves the history, the rows and the caret in
    // step with the text: what was made is recorded and shown, and undoing
    // everything gives the first text back.
    void anEditThatRaisesLeavesTheViewInStep()
    {
        TextView view;
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        std::string first;
        for (int line = 0; line < 40; ++line) first += "line " + std::to_string(line) + "\r\n";
        view.SetText(storageOf(first));
        int calls = 0, raiseAt = 0;
        view.onTextEdit = [&](const TextEdit &) {
            if (++calls == raiseAt) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        };
        struct Case {
            const char *name;
            int raiseAt;
            std::function<void()> act;
        };
        const Case cases[] = {
            {"typing", 1, [&] { view.ReplaceSelection("typed", 5, EditKind::Typing); }},
            {"a paste over lines, at the removal", 1,
             [&] {
                 view.SetSelection(3, 120);
                 view.ReplaceSelection("pasted\r\n", 8);
             }},
            {"a paste over lines, at the insertion", 2,
             [&] {
                 view.SetSelection(10, 150);
                 view.ReplaceSelection("x\r\ny\r\nz", 8);
             }},
            {"undo of a paste", 1, [&] { view.Undo(); }},
            {"redo of a paste", 2, [&] { view.Redo(); }},
        };
        for (const Case &c : cases) {
            calls = 0;
            raiseAt = c.raiseAt;
            QVERIFY_THROWS_EXCEPTION(std::system_error, c.act());
            raiseAt = 0;
            const std::string now = textOf(view);
            QVERIFY2(view.Caret() <= now.size(), c.name);
            QCOMPARE(view.Text().LineCount(), breaksIn(now) + 1);
            QVERIFY2(view.TotalRows() == view.Text().LineCount(), c.name);
            size_t undone = 0;
            for (; view.CanUndo(); ++undone) view.Undo();
            QVERIFY2(textOf(view) == first, c.name);
            QVERIFY2(view.TotalRows() == view.Text().LineCount(), c.name);
            for (; undone; --undone) view.Redo();
            QVERIFY2(textOf(view) == now, c.name);
        }
    }

    // Undo takes back what text boxes take back: typing, Backspaces and
    // Deletes in a row are one step each; a caret move ends a step.
    void editsMergeAsInTextBoxes()
    {
        TextView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::keyClicks(&view, "abcd");
        QTest::keyClick(&view, Qt::Key_Backspace);
        QTest::keyClick(&view, Qt::Key_Backspace);
        QTest::keyClick(&view, Qt::Key_Home);
        QTest::keyClick(&view, Qt::Key_Delete);
        QTest::keyClick(&view, Qt::Key_Delete);
        QTest::keyClicks(&view, "xy");
        // Each undo takes back one run: the typing, the Deletes, the Backspaces, the first typing.
        for (const char *expected : {"", "ab", "abcd", ""}) {
            view.Undo();
            QCOMPARE(textOf(view), std::string(expected));
        }
        QVERIFY(!view.CanUndo());
    }

    // Wrapped, every line's rows are measured in idle time to what laying
    // out gives; the line at the top stays there as wrapping, the width and
    // the font change.
    void rowsAndReadingPlace()
    {
        TextView view;
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        std::string text;
        std::mt19937 random(7);
        for (int line = 0; line < 3000; ++line) {
            for (unsigned words = random() % 40; words > 0; --words) text += std::string(1 + random() % 9, 'x') + ' ';
            text += "\r\n";
        }
        view.SetText(storageOf(text));
        view.SetWordWrap(true);
        untilMeasured(view);
        QCOMPARE(view.TotalRows(), rowsLaidOut(view, view.viewport()->width() - 2 * TextView::TextMarginPx));

        view.SetSelection(text.size() / 2, text.size() / 2);
        view.ScrollCaretToHeight(0);
        const size_t top = view.TopLine();
        QVERIFY(top > 100);
        view.SetWordWrap(false);
        QCOMPARE(view.TopLine(), top);
        QCOMPARE(view.TotalRows(), view.Text().LineCount());
        view.SetWordWrap(true);
        QCOMPARE(view.TopLine(), top);
        view.resize(500, 200);
        QCoreApplication::processEvents();
        QCOMPARE(view.TopLine(), top);
        untilMeasured(view);
        QCOMPARE(view.TopLine(), top);
        QCOMPARE(view.TotalRows(), rowsLaidOut(view, view.viewport()->width() - 2 * TextView::TextMarginPx));

        // The end of the text is shown at once after a jump, measured or not.
        view.SetText(storageOf(text));
        QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(view.Caret(), text.size());
        QVERIFY(view.TopLine() > view.Text().LineCount() - 20);
    }
};

QTEST_MAIN(TestTextView)
#include "test_text_view.moc"
