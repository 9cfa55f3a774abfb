// The text view's keys and input methods beside Qt's own QPlainTextEdit,
// driven by the same key events, input method events and queries: what a
// key types, what the input method reads around the caret, what its commits
// replace, where it is told the caret is and how its preedit is drawn.
#include "text_view.h"
#include "utf16_of.h"
#include "view_text.h"

#include <QApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextCharFormat>
#include <QWheelEvent>

#include <functional>
#include <string>

namespace {

// The bytes as a QPlainTextEdit holds them: each bad byte one U+FFFD, each
// line break one "\n".
QString plainOf(const std::string &bytes)
{
    std::vector<size_t> offsets;
    return Utf16Of(bytes, offsets).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// A view and a QPlainTextEdit holding the same text, each with the same
// selection, in the same font.
struct Pair {
    TextView view;
    QPlainTextEdit edit;
    std::string bytes;

    Pair(const std::string &text, size_t anchor, size_t caret) : bytes(text)
    {
        edit.setFont(view.TextFont());
        view.SetText(storageOf(text));
        view.SetSelection(anchor, caret);
        edit.setPlainText(plainOf(text));
        QTextCursor cursor = edit.textCursor();
        cursor.setPosition(int(plainOf(text.substr(0, anchor)).size()));
        cursor.setPosition(int(plainOf(text.substr(0, caret)).size()), QTextCursor::KeepAnchor);
        edit.setTextCursor(cursor);
    }
    void send(QEvent &event)
    {
        QCoreApplication::sendEvent(&view, &event);
        QCoreApplication::sendEvent(&edit, &event);
    }
    // The view's text and selection as the edit would have them.
    QString viewText() const { return plainOf(textOf(view)); }
    int viewPlace(size_t position) const { return int(plainOf(textOf(view).substr(0, position)).size()); }
};

QKeyEvent keyTyping(const QString &text) { return QKeyEvent(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text); }

// The column, in the image, where a caret is drawn across the whole of the
// rows from `top` on, `height` pixels high, in that colour; -1 if none is.
int caretColumn(const QImage &image, int top, int height, QColor color)
{
    for (int x = 0; x < image.width(); ++x) {
        int y = top;
        while (y < top + height && image.pixelColor(x, y) == color) ++y;
        if (y == top + height) return x;
    }
    return -1;
}

// The columns of the image that hold pixels of that colour in those rows.
std::pair<int, int> columnsOf(const QImage &image, int top, int height, QColor color)
{
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = top; y < top + height; ++y)
            if (image.pixelColor(x, y) == color) {
                if (first < 0) first = x;
                last = x;
            }
    return {first, last};
}

// The rightmost column that is not the background, in those rows.
int lastInk(const QImage &image, int top, int height, QColor background)
{
    int last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = top; y < top + height; ++y)
            if (image.pixelColor(x, y) != background) last = x;
    return last;
}

void showFocused(QWidget &widget)
{
    widget.show();
    widget.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&widget));
    widget.setFocus();
    QTRY_VERIFY(widget.hasFocus());
}

// What an input method sends.
using Sending = std::function<void(Pair &)>;
Sending commit(const QString &text, int replaceFrom = 0, int replaceLength = 0)
{
    return [=](Pair &pair) {
        QInputMethodEvent event;
        event.setCommitString(text, replaceFrom, replaceLength);
        pair.send(event);
    };
}
Sending preedit(const QString &text, const QList<QInputMethodEvent::Attribute> &attributes = {})
{
    return [=](Pair &pair) {
        QInputMethodEvent event(text, attributes);
        pair.send(event);
    };
}

}  // namespace

Q_DECLARE_METATYPE(Sending)

class TestTextViewInput : public QObject {
    Q_OBJECT

private slots:
    void init() { QApplication::setCursorFlashTime(1000); }

    // A key's text goes in whole, characters past U+FFFF too; a half of a
    // surrogate pair alone never does, nor a control character.
    void keysTypeTheirText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<bool>("asQPlainTextEdit");
        QTest::newRow("emoji") << QString::fromUtf8("\xf0\x9f\x98\x80") << QByteArray("\xf0\x9f\x98\x80") << true;
        QTest::newRow("script capital A")
            << QString::fromUtf8("\xf0\x9d\x92\x9c") << QByteArray("\xf0\x9d\x92\x9c") << true;
        QTest::newRow("CJK extension B") << QString::fromUtf8("\xf0\xa0\x80\x80") << QByteArray("\xf0\xa0\x80\x80")
                                         << true;
        QTest::newRow("two characters") << QStringLiteral("ab") << QByteArray("ab") << true;
        QTest::newRow("letter") << QStringLiteral("e") << QByteArray("e") << true;
        QTest::newRow("zero width non-joiner") << QString(QChar(0x200c)) << QByteArray("\xe2\x80\x8c") << true;
        QTest::newRow("private use") << QString(QChar(0xe000)) << QByteArray("\xee\x80\x80") << true;
        QTest::newRow("high half alone") << QString(QChar(0xd83d)) << QByteArray() << true;
        QTest::newRow("low half alone") << QString(QChar(0xde00)) << QByteArray() << true;
        QTest::newRow("escape") << QStringLiteral("\x1b") << QByteArray() << true;
        // QPlainTextEdit looks at the first character only and keeps the half.
        QTest::newRow("letter and a half") << QStringLiteral("a") + QChar(0xd800) << QByteArray("a") << false;
        QTest::newRow("half and a letter") << QString(QChar(0xdc00)) + QStringLiteral("b") << QByteArray("b") << false;
    }
    void keysTypeTheirText()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, typed);
        QFETCH(bool, asQPlainTextEdit);
        Pair pair("", 0, 0);
        QKeyEvent key = keyTyping(text);
        pair.send(key);
        QCOMPARE(QByteArray::fromStdString(textOf(pair.view)), typed);
        if (asQPlainTextEdit) QCOMPARE(pair.viewText(), pair.edit.toPlainText());
    }

    // The input method reads the text around the caret as QPlainTextEdit
    // gives it, NUL, bad bytes and pairs counted as they stand in the text.
    void queriesReadTheTextAroundTheCaret_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("caret");
        const QByteArray nul("first\r\nab\0cd\xc3\xa9 \xf0\x9f\x98\x80z\r\nthird", 27);
        QTest::newRow("after a NUL") << nul << 12 << 12;
        QTest::newRow("after a pair") << nul << 19 << 19;
        QTest::newRow("line's start") << nul << 7 << 7;
        QTest::newRow("line's end") << nul << 20 << 20;
        QTest::newRow("next line's start") << nul << 22 << 22;
        QTest::newRow("selection over a NUL") << nul << 8 << 19;
        QTest::newRow("selection backwards") << nul << 19 << 10;
        const QByteArray bad("x\xff\xfey\xe2\x82z\xc3\r\nq");
        QTest::newRow("after bad bytes") << bad << 4 << 4;
        QTest::newRow("selected bad bytes") << bad << 1 << 7;
        QTest::newRow("text's start") << bad << 0 << 0;
        QTest::newRow("text's end") << bad << int(bad.size()) << int(bad.size());
    }
    void queriesReadTheTextAroundTheCaret()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, anchor);
        QFETCH(int, caret);
        Pair pair(text.toStdString(), size_t(anchor), size_t(caret));
        for (Qt::InputMethodQuery query :
             {Qt::ImSurroundingText, Qt::ImCursorPosition, Qt::ImAnchorPosition, Qt::ImCurrentSelection,
              Qt::ImTextBeforeCursor, Qt::ImTextAfterCursor, Qt::ImEnabled, Qt::ImHints, Qt::ImMaximumTextLength}) {
            const QVariant ours = pair.view.inputMethodQuery(query), theirs = pair.edit.inputMethodQuery(query);
            QVERIFY2(
                ours == theirs,
                qPrintable(
                    QStringLiteral("query %1: %2 against %3").arg(int(query)).arg(ours.toString(), theirs.toString())));
        }
        QCOMPARE(pair.view.inputMethodQuery(Qt::ImFont).value<QFont>(), pair.view.TextFont());
    }

    // In a long line the method reads a window around the caret, and the
    // caret's offset in it is where the caret stands in that text.
    void aLongLineIsReadThroughAWindow()
    {
        std::string line;
        for (int i = 0; i < 2000; ++i) line += i % 7 ? "w" : i % 3 ? std::string(1, '\0') : "\xf0\x9f\x98\x80";
        const size_t caret = line.size() / 2;
        TextView view;
        view.SetText(storageOf("above\r\n" + line + "\r\nbelow"));
        view.SetSelection(7 + caret, 7 + caret);
        const QString window = view.inputMethodQuery(Qt::ImSurroundingText).toString();
        const int at = view.inputMethodQuery(Qt::ImCursorPosition).toInt();
        QVERIFY(window.size() > 200 && window.size() < 1000);
        QCOMPARE(view.inputMethodQuery(Qt::ImAnchorPosition).toInt(), at);
        QVERIFY(plainOf(line.substr(0, caret)).endsWith(window.left(at)));
        QVERIFY(plainOf(line.substr(caret)).startsWith(window.mid(at)));
        QVERIFY(window.left(at).size() > 100 && window.mid(at).size() > 100);
    }

    // An anchor on another line stands at the nearer end of the text the
    // method reads, never past it (QPlainTextEdit counts on across lines,
    // which a window of the caret's line cannot).
    void anAnchorOnAnotherLineIsAtTheWindowsEnd()
    {
        const std::string text = "first\r\nab\xc3\xa9\xf0\x9f\x98\x80z\r\nthird";
        for (const auto &[anchor, expected] : {std::pair<size_t, int>{2, 0}, {text.size(), 6}}) {
            TextView view;
            view.SetText(storageOf(text));
            view.SetSelection(anchor, 11);
            QCOMPARE(view.inputMethodQuery(Qt::ImSurroundingText).toString().size(), 6);
            QCOMPARE(view.inputMethodQuery(Qt::ImAnchorPosition).toInt(), expected);
        }
    }

    // Commits replace what QPlainTextEdit replaces: the selection, or the
    // range the method names around the caret (deleting it with no text);
    // a preedit removes the selection; the method's selection is in units
    // of the text it read.
    void commitsReplaceAsInQPlainTextEdit_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("caret");
        QTest::addColumn<Sending>("sending");
        const QByteArray nul("ab\0c\xf0\x9f\x98\x80"
                             "d\xff"
                             "e",
                             11);
        QTest::newRow("commit at the caret") << nul << 3 << 3 << commit("X");
        QTest::newRow("commit over the selection") << nul << 1 << 8 << commit("X");
        QTest::newRow("replacing before the caret") << nul << 9 << 9 << commit("X", -3, 2);
        QTest::newRow("replacing across the caret") << nul << 4 << 4 << commit("X", -2, 4);
        QTest::newRow("deleting before the caret") << nul << 10 << 10 << commit("", -2, 1);
        QTest::newRow("deleting after the caret") << nul << 2 << 2 << commit("", 1, 3);
        QTest::newRow("preedit over the selection") << nul << 1 << 4 << preedit("ka");
        QTest::newRow("method's selection")
            << nul << 0 << 0 << preedit("", {{QInputMethodEvent::Selection, 2, 4, QVariant()}});
        QTest::newRow("method's selection backwards")
            << nul << 9 << 9 << preedit("", {{QInputMethodEvent::Selection, 6, -3, QVariant()}});
    }
    void commitsReplaceAsInQPlainTextEdit()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, anchor);
        QFETCH(int, caret);
        QFETCH(Sending, sending);
        Pair pair(text.toStdString(), size_t(anchor), size_t(caret));
        sending(pair);
        QCOMPARE(pair.viewText(), pair.edit.toPlainText());
        QCOMPARE(pair.viewPlace(pair.view.Anchor()), pair.edit.textCursor().anchor());
        QCOMPARE(pair.viewPlace(pair.view.Caret()), pair.edit.textCursor().position());
        QInputMethodEvent end;
        pair.send(end);
        QCOMPARE(pair.viewText(), pair.edit.toPlainText());
    }

    // The caret's rectangle is where the caret is drawn, in the view's
    // coordinates, also inside a preedit where the method puts its caret;
    // the preedit moves it as far as in QPlainTextEdit.
    void caretRectangleIsWhereTheCaretIsDrawn()
    {
        QApplication::setCursorFlashTime(0);  // no blinking
        Pair pair("ab      cd\r\nxy      z", 14, 14);
        pair.view.resize(300, 120);
        showFocused(pair.view);
        const QColor caretColor = pair.view.palette().color(QPalette::Text);
        auto drawnAt = [&] {
            const QRect told = pair.view.inputMethodQuery(Qt::ImCursorRectangle).toRect();
            const QImage image = pair.view.grab().toImage();
            return std::make_pair(told, caretColumn(image, told.top(), told.height(), caretColor));
        };
        const auto [before, beforeColumn] = drawnAt();
        QVERIFY(before.top() > 0);
        QCOMPARE(beforeColumn, before.left());
        const QRect theirsBefore = pair.edit.inputMethodQuery(Qt::ImCursorRectangle).toRect();

        QInputMethodEvent compose("mm", {{QInputMethodEvent::Cursor, 1, 1, QVariant()}});
        pair.send(compose);
        const auto [inside, insideColumn] = drawnAt();
        QCOMPARE(insideColumn, inside.left());
        QCOMPARE(inside.top(), before.top());
        const int theirs = pair.edit.inputMethodQuery(Qt::ImCursorRectangle).toRect().left() - theirsBefore.left();
        QVERIFY2(
            std::abs(inside.left() - before.left() - theirs) <= 1,
            qPrintable(QStringLiteral("moved %1, QPlainTextEdit's %2").arg(inside.left() - before.left()).arg(theirs)));
        // A preedit whose caret the method hides shows none.
        QInputMethodEvent hidden("mm", {{QInputMethodEvent::Cursor, 1, 0, QVariant()}});
        pair.send(hidden);
        QCOMPARE(caretColumn(pair.view.grab().toImage(), inside.top(), inside.height(), caretColor), -1);
    }

    // Each change of where the caret stands on the screen is told to the
    // input method: moves, edits, preedits, scrolls, resizes, a move of the
    // window, the font.
    void inputMethodToldOfEveryCaretMove()
    {
        TextView view;
        std::string text;
        for (int line = 0; line < 200; ++line) text += "line " + std::to_string(line) + " with some words\r\n";
        for (int word = 0; word < 60; ++word) text += "word ";
        const size_t longLineEnd = text.size();
        text += "\r\nlast";
        view.SetText(storageOf(text));
        view.resize(300, 200);
        showFocused(view);
        QCOMPARE(QGuiApplication::focusObject(), &view);
        QSignalSpy told(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged);
        const struct {
            const char *name;
            std::function<void()> step;
        } steps[] = {
            {"a key moves the caret", [&] { QTest::keyClick(&view, Qt::Key_Right); }},
            {"a key types", [&] { QTest::keyClick(&view, Qt::Key_A); }},
            {"a click", [&] { QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(40, 30)); }},
            {"a preedit",
             [&] {
                 QInputMethodEvent e("ka", {});
                 QCoreApplication::sendEvent(&view, &e);
             }},
            {"a commit",
             [&] {
                 QInputMethodEvent e;
                 e.setCommitString("k");
                 QCoreApplication::sendEvent(&view, &e);
             }},
            {"a wheel step",
             [&] {
                 QWheelEvent wheel(QPointF(50, 50), view.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                                   QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                 QCoreApplication::sendEvent(view.viewport(), &wheel);
             }},
            {"the scroll bar", [&] { view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + 5); }},
            {"the window moved", [&] { view.move(view.pos() + QPoint(37, 23)); }},
            {"a new font",
             [&] {
                 QFont font = view.TextFont();
                 font.setPointSize(font.pointSize() + 4);
                 view.SetTextFont(font);
             }},
            {"word wrap",
             [&] {
                 view.SetSelection(longLineEnd, longLineEnd);
                 view.ScrollCaretToHeight(50);
                 QCoreApplication::processEvents();
                 told.clear();
                 view.SetWordWrap(true);
             }},
            {"a resize", [&] { view.resize(220, 180); }},
        };
        for (const auto &s : steps) {
            QCoreApplication::processEvents();
            told.clear();
            s.step();
            QTRY_VERIFY2(!told.isEmpty(), s.name);
        }
    }

    // A click on the preedit leaves it composing and the caret where it is;
    // any other first has the input method commit the preedit, as in
    // QPlainTextEdit. No method answers here, so the preedit goes, as in
    // QPlainTextEdit: the text stays as it was, nothing is drawn composed, the
    // caret lands where clicked. (ibus answers with a commit: the desktop
    // test of input methods.)
    void clickWhileComposing()
    {
        QApplication::setCursorFlashTime(0);
        Pair pair("abc def\r\nghi jkl", 3, 3);
        const QColor marking(255, 0, 0);
        QTextCharFormat marked;
        marked.setBackground(marking);
        preedit("XYZ", {{QInputMethodEvent::TextFormat, 0, 3, marked}})(pair);
        for (QAbstractScrollArea *box : {static_cast<QAbstractScrollArea *>(&pair.view),
                                         static_cast<QAbstractScrollArea *>(&pair.edit)}) {
            box->resize(300, 100);
            showFocused(*box);
        }
        const int rowHeightPx = QFontMetrics(pair.view.TextFont()).height();
        // Where each draws its preedit: the columns, and the middle of its row.
        const auto composedIn = [&](QAbstractScrollArea &box, int rowTop) {
            return columnsOf(box.viewport()->grab().toImage(), rowTop, rowHeightPx, marking);
        };
        const int ourTop = 0, theirTop = pair.edit.cursorRect().top();
        const auto [ourFirst, ourLast] = composedIn(pair.view, ourTop);
        const auto [theirFirst, theirLast] = composedIn(pair.edit, theirTop);
        QVERIFY(ourFirst >= 0 && theirFirst >= 0);

        QTest::mouseClick(pair.view.viewport(), Qt::LeftButton, {},
                          QPoint((ourFirst + ourLast) / 2, ourTop + rowHeightPx / 2));
        QTest::mouseClick(pair.edit.viewport(), Qt::LeftButton, {},
                          QPoint((theirFirst + theirLast) / 2, theirTop + rowHeightPx / 2));
        QCOMPARE(composedIn(pair.view, ourTop).first, ourFirst);
        QCOMPARE(composedIn(pair.edit, theirTop).first, theirFirst);
        QCOMPARE(pair.viewPlace(pair.view.Caret()), pair.edit.textCursor().position());
        QCOMPARE(pair.view.Caret(), size_t(3));

        // On the next row, past the end of its text.
        QTest::mouseClick(pair.view.viewport(), Qt::LeftButton, {}, QPoint(250, ourTop + rowHeightPx * 3 / 2));
        QTest::mouseClick(pair.edit.viewport(), Qt::LeftButton, {}, QPoint(250, theirTop + rowHeightPx * 3 / 2));
        QCOMPARE(composedIn(pair.edit, theirTop).first, -1);
        QCOMPARE(composedIn(pair.view, ourTop).first, -1);
        QCOMPARE(pair.viewText(), pair.edit.toPlainText());
        QCOMPARE(pair.viewText(), plainOf(pair.bytes));
        QCOMPARE(pair.viewPlace(pair.view.Caret()), pair.edit.textCursor().position());
        QCOMPARE(pair.view.Caret(), pair.bytes.size());
    }

    // The preedit is drawn with the formats the method gives, the text after
    // the caret moved aside for it, and it stays while the caret blinks.
    void preeditDrawnWithItsFormats()
    {
        QApplication::setCursorFlashTime(200);
        TextView view;
        view.resize(300, 100);
        view.SetText(storageOf("abc def"));
        showFocused(view);
        view.SetSelection(3, 3);
        QTextCharFormat marked;
        marked.setBackground(QColor(255, 0, 0));
        QInputMethodEvent compose(
            "XYZ", {{QInputMethodEvent::TextFormat, 0, 3, marked}, {QInputMethodEvent::Cursor, 3, 1, QVariant()}});
        QCoreApplication::sendEvent(&view, &compose);
        const QRect caret = view.inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const QColor text = view.palette().color(QPalette::Text), base = view.palette().color(QPalette::Base);
        const QImage shown = view.grab().toImage();
        const auto [first, last] = columnsOf(shown, caret.top(), caret.height(), QColor(255, 0, 0));
        QVERIFY2(first >= 0, "no preedit drawn with its background");
        QVERIFY(std::abs(last + 1 - caret.left()) <= 1);  // the method's caret at the preedit's end

        // The same as the text typed, apart from the marking.
        TextView typed;
        typed.resize(300, 100);
        typed.SetText(storageOf("abcXYZ def"));
        typed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&typed));
        QVERIFY(std::abs(lastInk(shown, caret.top(), caret.height(), base) -
                         lastInk(typed.grab().toImage(), caret.top(), caret.height(), base)) <= 1);

        // The caret blinks; the preedit does not.
        view.activateWindow();
        view.setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(caretColumn(view.grab().toImage(), caret.top(), caret.height(), text) < 0, 3000);
        const auto [firstHidden, lastHidden] =
            columnsOf(view.grab().toImage(), caret.top(), caret.height(), QColor(255, 0, 0));
        QCOMPARE(firstHidden, first);
        QVERIFY(std::abs(lastHidden - last) <= 1);
    }
};

QTEST_MAIN(TestTextViewInput)
#include "test_text_view_input.moc"
