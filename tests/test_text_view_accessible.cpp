// What an assistive technology reads of the text view and hears from it:
// the text interface's answers in UTF-16 units with a line break as one
// "\n", the events of caret moves, selections and edits, and a large text
// seen through a window around the caret.
#include "text_view.h"
#include "text_view_accessible.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

// Every event the view sends, as one line of text.
std::vector<QString> heard;

void hear(QAccessibleEvent *event)
{
    switch (event->type()) {
    case QAccessible::TextCaretMoved:
        heard.push_back(QString("caret %1").arg(static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition()));
        break;
    case QAccessible::TextSelectionChanged: {
        auto *selection = static_cast<QAccessibleTextSelectionEvent *>(event);
        heard.push_back(QString("selection %1 %2").arg(selection->selectionStart()).arg(selection->selectionEnd()));
        break;
    }
    case QAccessible::TextInserted: {
        auto *insert = static_cast<QAccessibleTextInsertEvent *>(event);
        heard.push_back(QString("insert %1 %2").arg(insert->changePosition()).arg(insert->textInserted()));
        break;
    }
    case QAccessible::TextRemoved: {
        auto *remove = static_cast<QAccessibleTextRemoveEvent *>(event);
        heard.push_back(QString("remove %1 %2").arg(remove->changePosition()).arg(remove->textRemoved()));
        break;
    }
    case QAccessible::TextUpdated: {
        auto *update = static_cast<QAccessibleTextUpdateEvent *>(event);
        heard.push_back(QString("replace %1 %2 %3")
                            .arg(update->changePosition())
                            .arg(update->textRemoved(), update->textInserted()));
        break;
    }
    default: break;
    }
}

std::shared_ptr<TextStorage> storageOf(const std::string &bytes)
{
    auto text = std::make_shared<TextStorage>();
    text->Append(bytes.data(), bytes.size());
    return text;
}

QAccessibleTextInterface *textOf(TextView &view)
{
    return QAccessible::queryAccessibleInterface(&view)->textInterface();
}

void press(TextView &view, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(&view, key, modifiers);
}

}  // namespace

class TestTextViewAccessible : public QObject {
    Q_OBJECT

    std::unique_ptr<TextView> view_;

private slots:
    void initTestCase()
    {
        QAccessible::installUpdateHandler(hear);
        QAccessible::setActive(true);
        QTRY_VERIFY(QAccessible::isActive());
    }

    void init()
    {
        view_ = std::make_unique<TextView>();
        view_->resize(400, 200);
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
        heard.clear();
    }

    // Offsets count UTF-16 units; CR LF is one "\n", a lone CR or LF stays,
    // a bad byte is one U+FFFD.
    void answersInUtf16WithOneCharacterBreaks()
    {
        view_->SetText(storageOf("ab\r\nx\xC3\xA9\xF0\x9F\x98\x80z\r\n\r\nq\rr\ns\xFF"));
        QAccessibleTextInterface *text = textOf(*view_);
        const QString expected = QString("ab\nx\u00e9") + QString::fromUtf8("\xF0\x9F\x98\x80") + "z\n\nq\rr\ns\uFFFD";
        QCOMPARE(text->text(0, text->characterCount()), expected);
        QCOMPARE(text->characterCount(), int(expected.size()));

        struct Case {
            size_t caretBytes;
            int offset;
        } cases[] = {{0, 0}, {2, 2}, {4, 3}, {5, 4}, {7, 5}, {11, 7}, {12, 8}, {14, 9}, {16, 10}, {21, 15}, {22, 16}};
        for (const Case &c : cases) {
            view_->SetSelection(c.caretBytes, c.caretBytes);
            QCOMPARE(text->cursorPosition(), c.offset);
            text->setCursorPosition(c.offset);
            QCOMPARE(view_->Caret(), c.caretBytes);
        }
        view_->SetSelection(1, 12);
        int start = -1, end = -1;
        text->selection(0, &start, &end);
        QCOMPARE(std::make_pair(start, end), std::make_pair(1, 8));
        text->setSelection(0, 3, 7);
        QCOMPARE(std::make_pair(view_->SelectionStart(), view_->SelectionEnd()), std::make_pair(size_t(4), size_t(11)));
    }

    // Lines are rows without their breaks, as QPlainTextEdit answers.
    void linesAreRowsWithoutTheirBreaks()
    {
        view_->SetText(storageOf("ab cd\r\n\r\nend"));
        QAccessibleTextInterface *text = textOf(*view_);
        struct Case {
            int offset;
            QString at, before, after;
        } cases[] = {{0, "ab cd", "", ""},
                     {5, "ab cd", "", ""},
                     {6, "", "ab cd", "end"},
                     {7, "end", "", ""},
                     {10, "end", "", ""}};
        for (const Case &c : cases) {
            int start, end;
            QCOMPARE(text->textAtOffset(c.offset, QAccessible::LineBoundary, &start, &end), c.at);
            QCOMPARE(text->textBeforeOffset(c.offset, QAccessible::LineBoundary, &start, &end),
                     c.offset == 7 || c.offset == 10 ? QString("") : c.before);
            QCOMPARE(text->textAfterOffset(c.offset, QAccessible::LineBoundary, &start, &end),
                     c.offset == 0 || c.offset == 5 ? QString("") : c.after);
        }
        int start, end;
        QCOMPARE(text->textBeforeOffset(7, QAccessible::LineBoundary, &start, &end), QString(""));
        QCOMPARE(std::make_pair(start, end), std::make_pair(6, 6));
        QCOMPARE(text->textAfterOffset(0, QAccessible::LineBoundary, &start, &end), QString(""));
        QCOMPARE(std::make_pair(start, end), std::make_pair(6, 6));
        QCOMPARE(text->textAtOffset(10, QAccessible::CharBoundary, &start, &end), QString());
        QCOMPARE(std::make_pair(start, end), std::make_pair(10, 10));

        // Each character's rectangle is its own, on its row; a break has none wide.
        const QRect b = text->characterRect(1), c = text->characterRect(3), lineBreak = text->characterRect(5);
        const QRect e = text->characterRect(7);
        QVERIFY(b.width() > 0 && b.height() > 0);
        QCOMPARE(c.y(), b.y());
        QVERIFY(c.x() > b.x());
        QCOMPARE(lineBreak.width(), 0);
        QCOMPARE(e.y(), b.y() + 2 * b.height());
        QCOMPARE(text->offsetAtPoint(c.center()), 3);
    }

    // With Word Wrap a line is a row: the rows one after another, with the
    // breaks between lines, are the text, each below the one before.
    void wrappedRowsAreLines()
    {
        view_->SetWordWrap(true);
        view_->SetText(storageOf("the quick brown fox jumps over the lazy dog and on and on\r\nend"));
        view_->resize(120, 200);
        QAccessibleTextInterface *text = textOf(*view_);
        const int count = text->characterCount();
        QString joined;
        int rows = 0, lastY = -1;
        for (int offset = 0; offset < count; ++rows) {
            int start, end;
            joined += text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end);
            QCOMPARE(start, offset);
            QVERIFY(end > start);
            QVERIFY(text->characterRect(start).y() > lastY);
            lastY = text->characterRect(start).y();
            QCOMPARE(text->characterRect(end - 1).y(), lastY);
            if (end < count) {
                int nextStart, nextEnd;
                text->textAfterOffset(offset, QAccessible::LineBoundary, &nextStart, &nextEnd);
                QCOMPARE(nextStart, text->text(end, end + 1) == "\n" ? end + 1 : end);
            }
            offset = end;
            if (text->text(offset, offset + 1) == "\n") {
                joined += "\n";
                ++offset;
            }
        }
        QCOMPARE(joined, text->text(0, count));
        QVERIFY(rows > 3);
    }

    // The caret when it moved, the selection when there is one or was one and
    // it changed, in that order; a Backspace's own range is never told as a selection.
    void caretAndSelectionAsQtTellsThem()
    {
        view_->SetText(storageOf("ab\r\ncd"));
        view_->setFocus();
        struct Step {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            std::vector<QString> told;
        } steps[] = {
            {Qt::Key_Right, Qt::ShiftModifier, {"caret 1", "selection 0 1"}},
            {Qt::Key_Right, Qt::ShiftModifier, {"caret 2", "selection 0 2"}},
            {Qt::Key_Right, Qt::ShiftModifier, {"caret 3", "selection 0 3"}},
            {Qt::Key_Right, Qt::NoModifier, {"selection 3 3"}},
            {Qt::Key_Left, Qt::NoModifier, {"caret 2"}},
            {Qt::Key_End, Qt::NoModifier, {}},
            {Qt::Key_Backspace, Qt::NoModifier, {"remove 1 b", "caret 1"}},
            {Qt::Key_Return, Qt::NoModifier, {"insert 1 \n", "caret 2"}},
            {Qt::Key_Home, Qt::ShiftModifier | Qt::ControlModifier, {"caret 0", "selection 0 2"}},
            {Qt::Key_X, Qt::NoModifier, {"replace 0 a\n x", "caret 1", "selection 1 1"}},
        };
        for (const Step &step : steps) {
            heard.clear();
            press(*view_, step.key, step.modifiers);
            QCOMPARE(heard, step.told);
        }
    }

    // An undo tells the range it put back, not the whole text.
    void undoTellsTheRangeItReplaced()
    {
        view_->SetText(storageOf("one\r\ntwo\r\nthree"));
        view_->SetSelection(5, 8);
        view_->ReplaceSelection("2", 1);
        view_->SetSelection(0, 0);
        heard.clear();
        view_->Undo();
        QCOMPARE(heard, (std::vector<QString>{"replace 4 2 two", "caret 7"}));
        heard.clear();
        view_->Redo();
        QCOMPARE(heard, (std::vector<QString>{"replace 4 two 2", "caret 5"}));
        view_->SetSelection(0, 0);
        view_->ReplaceSelection("\r\n", 2);
        heard.clear();
        view_->Undo();
        QCOMPARE(heard, (std::vector<QString>{"remove 0 \n", "caret 0"}));
    }

    // A large text is seen through a window of the caret's line, so that a
    // step of the caret converts a few KB, not the text.
    void largeTextThroughAWindow()
    {
        std::string bytes;
        for (int line = 0; line < 20000; ++line) bytes += "line " + std::to_string(line) + "\r\n";
        view_->SetText(storageOf(bytes));
        const size_t tenth = bytes.find("line 10000\r\n");
        view_->SetSelection(tenth + 2, tenth + 2);
        QAccessibleTextInterface *text = textOf(*view_);
        QCOMPARE(text->text(0, text->characterCount()), QString("line 10000"));
        QCOMPARE(text->cursorPosition(), 2);
        int start, end;
        QCOMPARE(text->textAtOffset(4, QAccessible::LineBoundary, &start, &end), QString("line 10000"));
        heard.clear();
        view_->ReplaceSelection("X", 1);
        QCOMPARE(heard, (std::vector<QString>{"insert 2 X", "caret 3"}));
    }
};

QTEST_MAIN(TestTextViewAccessible)
#include "test_text_view_accessible.moc"
