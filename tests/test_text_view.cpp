// The text view on its own: a long seeded monkey run of keys, clicks,
// pastes, undo, wrap and font changes, checking the text, the caret and the
// rows after every step; and the rows and the reading place as wrapping and
// the width change.
#include "line_measure.h"
#include "line_wrap.h"
#include "text_view.h"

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

namespace {

std::string textOf(const TextView &view) { return view.Text().Copy(0, view.LengthBytes()); }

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

void untilMeasured(TextView &view) { QTRY_VERIFY_WITH_TIMEOUT(!view.Measuring(), 20000); }

std::shared_ptr<TextStorage> storageOf(const std::string &bytes)
{
    auto text = std::make_shared<TextStorage>();
    text->Append(bytes.data(), bytes.size());
    return text;
}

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
