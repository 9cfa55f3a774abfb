// Lines right to left. A line's base direction comes from its first strong
// character, as Qt finds a paragraph's, and stays right as the line is edited,
// reading only near the edit. The view beside a QPlainTextEdit holding the same
// line: the caret's x at every place, Home and End, the arrows, clicks, the
// selection and typing at the line's end, measured from the text's left edge
// (QPlainTextEdit aligns a line right to left at the right, the view keeps
// every line at the left).
#include "graphemes.h"
#include "line_direction.h"
#include "testmain.h"
#include "text_view.h"
#include "utf16_of.h"

#include <QImage>
#include <QPlainTextEdit>
#include <QRandomGenerator>

#include <algorithm>
#include <string>
#include <vector>

using namespace std::literals;

namespace {

bool qtRightToLeft(std::string_view line)
{
    std::vector<size_t> offsets;
    return Utf16Of(line, offsets).isRightToLeft();
}

std::shared_ptr<TextStorage> storageOf(const std::string &bytes)
{
    auto text = std::make_shared<TextStorage>();
    text->Append(bytes.data(), bytes.size());
    return text;
}

QFont fontOf(const char *family, int pixelSize)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setKerning(false);  // the view measures without it
    return font;
}

QFont testFont() { return fontOf("DejaVu Sans", 15); }
// The font the main window gives the panes.
QFont paneFont() { return fontOf("MS Sans Serif", 11); }

// One line in the view and in a QPlainTextEdit, neither wrapped nor focused
// (so that no caret blinks into a picture of the selection).
struct Beside {
    explicit Beside(const std::string &line, const QFont &font = testFont())
        : bytes(line), text(Utf16Of(line, offsets)), font(font)
    {
        view.SetTextFont(font);
        view.SetWordWrap(false);
        view.SetText(storageOf(line));
        edit.setFont(font);
        edit.setLineWrapMode(QPlainTextEdit::NoWrap);
        // Tabs every 8 spaces, as the view's.
        edit.setTabStopDistance(8 * QFontMetricsF(font).horizontalAdvance(' '));
        edit.setPlainText(text);
        for (QWidget *w : {static_cast<QWidget *>(&view), static_cast<QWidget *>(&edit)}) {
            w->resize(600, 120);
            w->show();
        }
        places.push_back(0);
        for (const qsizetype at : GraphemeBoundariesOf(text)) places.push_back(int(at));
    }

    size_t bytesAt(int utf16) const { return offsets[size_t(utf16)]; }
    int utf16At(size_t at) const { return int(std::lower_bound(offsets.begin(), offsets.end(), at) - offsets.begin()); }

    // In the viewport's frame, as QPlainTextEdit's cursorRect(): the input
    // method's rectangle is in the widget's.
    int ourCaretX() const
    {
        return view.viewport()->mapFrom(&view, view.inputMethodQuery(Qt::ImCursorRectangle).toRect().topLeft()).x();
    }
    int theirCaretX() const { return edit.cursorRect().x(); }
    void setPlace(int utf16) { select(utf16, utf16); }
    // The x of the text's left edge: the leftmost caret.
    void findLeftEdges()
    {
        ourLeft = theirLeft = 1 << 20;
        for (const int place : places) {
            setPlace(place);
            ourLeft = std::min(ourLeft, ourCaretX());
            theirLeft = std::min(theirLeft, theirCaretX());
        }
    }
    int ourX() const { return ourCaretX() - ourLeft; }
    int theirX() const { return theirCaretX() - theirLeft; }
    int ourPlace() const { return utf16At(view.Caret()); }
    int theirPlace() const { return edit.textCursor().position(); }

    void select(int anchor, int caret)
    {
        view.SetSelection(bytesAt(anchor), bytesAt(caret));
        QTextCursor cursor = edit.textCursor();
        cursor.setPosition(anchor);
        cursor.setPosition(caret, QTextCursor::KeepAnchor);
        edit.setTextCursor(cursor);
    }
    void key(int key, const QString &typed = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        for (QWidget *w : {static_cast<QWidget *>(&view), static_cast<QWidget *>(&edit)}) {
            QKeyEvent press(QEvent::KeyPress, key, modifiers, typed);
            QCoreApplication::sendEvent(w, &press);
        }
    }

    std::string bytes;
    std::vector<size_t> offsets;
    QString text;
    QFont font;
    std::vector<int> places;  // grapheme boundaries, UTF-16
    TextView view;
    QPlainTextEdit edit;
    int ourLeft = 0, theirLeft = 0;
};

// The columns, from the text's left edge, that hold the selection's colour
// in the row of a widget's viewport from `topY`.
std::vector<int> selectedColumns(QWidget *viewport, int topY, int rowHeightPx, int leftX)
{
    const QImage image = viewport->grab().toImage().copy(0, topY, viewport->width(), rowHeightPx);
    const QRgb back = viewport->palette().color(QPalette::Highlight).rgb();
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixel(x, y) == back) {
                columns.push_back(x - leftX);
                break;
            }
        }
    }
    return columns;
}

bool columnsAgree(const std::vector<int> &a, const std::vector<int> &b)
{
    const auto near = [](const std::vector<int> &set, int x) {
        return std::any_of(set.begin(), set.end(), [x](int c) { return std::abs(c - x) <= 1; });
    };
    return !a.empty() && std::all_of(a.begin(), a.end(), [&](int x) { return near(b, x); }) &&
           std::all_of(b.begin(), b.end(), [&](int x) { return near(a, x); });
}

QString columnsText(const std::vector<int> &columns)
{
    return columns.empty() ? "none"
                           : QString("%1 to %2 (%3)").arg(columns.front()).arg(columns.back()).arg(columns.size());
}

struct BesideLine {
    const char *name;
    std::string bytes;
    QFont font = testFont();
};
const std::vector<BesideLine> besideLines = {
    {"Hebrew ending in a full stop", "שלום עולם גדול."},
    {"Arabic ending in a full stop", "مرحبا بالعالم."},
    {"Latin first, then Hebrew", "Hello שלום עולם, ok."},
    {"Hebrew first, then Latin", "שלום hello world, עולם."},
    {"no strong character", "123 (456) - 7."},
    // After a tab, text of the other direction than the line's: the caret
    // there stands at the tab's end.
    {"Hebrew with tabs", "שלום\tabc עולם.\t12 ok"},
    {"Hebrew with tabs, in the pane's font", "שלום\tabc עולם.\t12 ok", paneFont()},
    {"Latin, then Hebrew after a tab", "id\tשלום עולם 12\tend"},
};

}  // namespace

class TestTextDirection : public QObject {
    Q_OBJECT

private slots:
    // The first strong character decides, past isolates; none is left to right.
    void baseDirection_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("Latin") << QByteArray("abc") << false;
        QTest::newRow("Hebrew") << QByteArray("שלום.") << true;
        QTest::newRow("Arabic") << QByteArray("مرحبا") << true;
        QTest::newRow("digits, then Hebrew") << QByteArray("123 שלום") << true;
        QTest::newRow("Latin, then Hebrew") << QByteArray("12 abc שלום") << false;
        QTest::newRow("Hebrew, then Latin") << QByteArray(". שלום abc") << true;
        QTest::newRow("no strong character") << QByteArray("  12.5 (!)") << false;
        QTest::newRow("Arabic-Indic digits only") << QByteArray("١٢٣") << false;
        QTest::newRow("Latin in an isolate, then Hebrew") << QByteArray("\u2067abc\u2069 שלום") << true;
        QTest::newRow("an isolate never closed") << QByteArray("\u2066שלום") << false;
        QTest::newRow("an embedding is no isolate") << QByteArray("\u202babc") << false;
        QTest::newRow("a bad byte, then Hebrew") << QByteArray("\xff\xd7\x90") << true;
        QTest::newRow("a NUL, then Arabic") << QByteArray("\0\xd8\xa7", 3) << true;
    }
    void baseDirection()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, rightToLeft);
        const std::string bytes = line.toStdString();
        QCOMPARE(qtRightToLeft(bytes), rightToLeft);
        QCOMPARE(LineDirection(bytes).RightToLeft(), rightToLeft);
    }

    // Random edits of a line of letters of both directions, digits, spaces,
    // isolate controls and pieces of UTF-8 sequences: after each, the
    // direction kept is the one found afresh, and Qt's.
    void keptThroughEdits()
    {
        const std::vector<std::string> pieces = {"a",    "Zq",   "א",      "ب",      "1",      " ",      ".",
                                                 "\xd7", "\x90", "\u2067", "\u2066", "\u2069", "\u202b", "\0"s};
        QRandomGenerator random(26);
        for (int round = 0; round < 200; ++round) {
            std::string line;
            for (int i = random.bounded(6); i > 0; --i) line += pieces[random.bounded(int(pieces.size()))];
            LineDirection kept(line);
            for (int step = 0; step < 40; ++step) {
                const size_t at = random.bounded(int(line.size()) + 1);
                const size_t removed = random.bounded(int(std::min<size_t>(line.size() - at, 3)) + 1);
                std::string inserted;
                for (int i = random.bounded(3); i > 0; --i) inserted += pieces[random.bounded(int(pieces.size()))];
                line.replace(at, removed, inserted);
                kept.Edited(line, at, removed, inserted.size());
                const LineDirection fresh(line);
                const QString where = QString("round %1, step %2: %3")
                                          .arg(round)
                                          .arg(step)
                                          .arg(QString::fromLatin1(QByteArray::fromStdString(line).toHex()));
                QVERIFY2(kept.RightToLeft() == fresh.RightToLeft() && kept.DecidingBytes() == fresh.DecidingBytes(),
                         qPrintable(where));
                QVERIFY2(fresh.RightToLeft() == qtRightToLeft(line), qPrintable(where));
            }
        }
    }

    // On a 20 MB line, a key reads only near itself: before the deciding
    // character, after it, and in a line that has none.
    void editsReadLittle()
    {
        for (const bool withHebrew : {true, false}) {
            std::string line(20u << 20, '7');
            if (withHebrew) line.replace(line.size() / 2, 2, "א");
            LineDirection direction(line);
            QCOMPARE(direction.RightToLeft(), withHebrew);
            for (const size_t at : {size_t(0), size_t(5u << 20), line.size() - 1, line.size()}) {
                line.insert(at, "5");
                direction.Edited(line, at, 0, 1);
                QVERIFY2(direction.LastReadBytes() < 16,
                         qPrintable(QString("%1 bytes read").arg(direction.LastReadBytes())));
                QCOMPARE(direction.RightToLeft(), withHebrew);
            }
        }
    }

    void beside_data()
    {
        QTest::addColumn<int>("line");
        for (int i = 0; i < int(besideLines.size()); ++i) QTest::newRow(besideLines[size_t(i)].name) << i;
    }
    // The caret stands where QPlainTextEdit's does at every place; Home, End
    // and the arrows go where its do; a click puts the caret where its puts it.
    void beside()
    {
        QFETCH(int, line);
        const BesideLine &besideLine = besideLines[size_t(line)];
        Beside b(besideLine.bytes, besideLine.font);
        QVERIFY(QTest::qWaitForWindowExposed(&b.edit));
        b.findLeftEdges();
        for (const int place : b.places) {
            b.setPlace(place);
            QVERIFY2(std::abs(b.ourX() - b.theirX()) <= 1,
                     qPrintable(QString("at %1: the caret at %2 px, QPlainTextEdit's at %3 px")
                                    .arg(place)
                                    .arg(b.ourX())
                                    .arg(b.theirX())));
        }
        const int middle = b.places[b.places.size() / 2];
        struct Key {
            int key;
            Qt::KeyboardModifiers modifiers;
        };
        const Key keys[] = {{Qt::Key_End, {}},
                            {Qt::Key_Home, {}},
                            {Qt::Key_Left, {}},
                            {Qt::Key_Right, {}},
                            {Qt::Key_Left, Qt::ShiftModifier},
                            {Qt::Key_Right, Qt::ShiftModifier},
                            {Qt::Key_End, Qt::ShiftModifier}};
        for (const Key &key : keys) {
            // From a caret at the start, the middle and the end, and from a
            // selection of the first half, made either way.
            for (const auto &[anchor, from] :
                 {std::pair(0, 0), std::pair(middle, middle), std::pair(int(b.text.size()), int(b.text.size())),
                  std::pair(b.places[1], middle), std::pair(middle, b.places[1])}) {
                b.select(anchor, from);
                b.key(key.key, {}, key.modifiers);
                const int ourAnchor = b.utf16At(b.view.Anchor()), theirAnchor = b.edit.textCursor().anchor();
                QVERIFY2(b.ourPlace() == b.theirPlace() && ourAnchor == theirAnchor &&
                             std::abs(b.ourX() - b.theirX()) <= 1,
                         qPrintable(QString("%1 from %2-%3: to %4-%5 at %6 px, QPlainTextEdit to %7-%8 at %9 px")
                                        .arg(QKeySequence(key.key | key.modifiers).toString())
                                        .arg(anchor)
                                        .arg(from)
                                        .arg(ourAnchor)
                                        .arg(b.ourPlace())
                                        .arg(b.ourX())
                                        .arg(theirAnchor)
                                        .arg(b.theirPlace())
                                        .arg(b.theirX())));
            }
        }
        // Ctrl+Left and Ctrl+Right go the way QPlainTextEdit's go (the view's
        // words are its own).
        for (const int key : {Qt::Key_Left, Qt::Key_Right}) {
            b.setPlace(middle);
            b.key(key, {}, Qt::ControlModifier);
            QVERIFY2((b.ourPlace() > middle) == (b.theirPlace() > middle) &&
                         (b.ourPlace() < middle) == (b.theirPlace() < middle),
                     qPrintable(QString("Ctrl+%1 from %2: to %3, QPlainTextEdit to %4")
                                    .arg(key == Qt::Key_Left ? "Left" : "Right")
                                    .arg(middle)
                                    .arg(b.ourPlace())
                                    .arg(b.theirPlace())));
        }
        // Clicks across the text and past both its ends.
        b.setPlace(int(b.text.size()));
        const int widthPx = b.ourX() + [&] {
            int right = 0;
            for (const int place : b.places) b.setPlace(place), right = std::max(right, b.ourX());
            return right;
        }();
        const int rowY = QFontMetrics(b.font).height() / 2;
        const int theirRowY = b.edit.cursorRect().center().y();
        for (int x = -6; x <= widthPx + 6; x += 3) {
            QTest::mouseClick(b.view.viewport(), Qt::LeftButton, {}, QPoint(b.ourLeft + x, rowY));
            QTest::mouseClick(b.edit.viewport(), Qt::LeftButton, {}, QPoint(b.theirLeft + x, theirRowY));
            // Where directions meet, two places may share a caret's x, and
            // QTextLayout may answer a place whose caret stands elsewhere: the
            // view takes the caret nearest the click.
            const int clampedX = std::clamp(x, 0, widthPx);
            QVERIFY2(std::abs(b.ourX() - b.theirX()) <= 1 ||
                         std::abs(b.ourX() - clampedX) <= std::abs(b.theirX() - clampedX) + 1,
                     qPrintable(QString("a click at %1 px: the caret at %2 (%3 px), QPlainTextEdit's at %4 (%5 px)")
                                    .arg(x)
                                    .arg(b.ourPlace())
                                    .arg(b.ourX())
                                    .arg(b.theirPlace())
                                    .arg(b.theirX())));
        }
    }

    void selection_data() { beside_data(); }
    // A selection from each place to each other place of the line is drawn
    // in the columns where QPlainTextEdit draws it.
    void selection()
    {
        QFETCH(int, line);
        const BesideLine &besideLine = besideLines[size_t(line)];
        Beside b(besideLine.bytes, besideLine.font);
        QVERIFY(QTest::qWaitForWindowExposed(&b.edit));
        b.findLeftEdges();
        const int rowHeightPx = QFontMetrics(b.font).height();
        const int theirTop = b.edit.cursorRect().top();
        for (size_t i = 0; i < b.places.size(); i += 2) {
            for (size_t j = i + 1; j < b.places.size(); j += 3) {
                const int from = b.places[i], to = b.places[j];
                b.view.SetSelection(b.bytesAt(from), b.bytesAt(to));
                QTextCursor cursor = b.edit.textCursor();
                cursor.setPosition(from);
                cursor.setPosition(to, QTextCursor::KeepAnchor);
                b.edit.setTextCursor(cursor);
                const std::vector<int> ours = selectedColumns(b.view.viewport(), 0, rowHeightPx, b.ourLeft);
                const std::vector<int> theirColumns =
                    selectedColumns(b.edit.viewport(), theirTop, rowHeightPx, b.theirLeft);
                QVERIFY2(columnsAgree(ours, theirColumns),
                         qPrintable(QString("%1 to %2 selected: the view colours %3, QPlainTextEdit %4")
                                        .arg(from)
                                        .arg(to)
                                        .arg(columnsText(ours), columnsText(theirColumns))));
            }
        }
    }

    void typingAtTheEnd_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("typed");
        for (int i = 0; i < int(besideLines.size()); ++i) {
            for (const char *typed : {".", "א", "x"})
                QTest::addRow("%s, %s", besideLines[size_t(i)].name, typed) << i << QString::fromUtf8(typed);
        }
    }
    // What is typed after End lands where QPlainTextEdit puts it: at the left
    // end of a line right to left, the caret after it.
    void typingAtTheEnd()
    {
        QFETCH(int, line);
        QFETCH(QString, typed);
        const BesideLine &besideLine = besideLines[size_t(line)];
        Beside b(besideLine.bytes, besideLine.font);
        QVERIFY(QTest::qWaitForWindowExposed(&b.edit));
        b.key(Qt::Key_End);
        b.key(Qt::Key_unknown, typed);
        QCOMPARE(QString::fromStdString(b.view.Text().Copy(0, b.view.LengthBytes())), b.edit.toPlainText());
        // The caret's place among the new places of the line.
        b.bytes = b.view.Text().Copy(0, b.view.LengthBytes());
        b.text = Utf16Of(b.bytes, b.offsets);
        b.places = {0};
        for (const qsizetype at : GraphemeBoundariesOf(b.text)) b.places.push_back(int(at));
        const int caret = b.theirPlace();
        b.findLeftEdges();
        b.setPlace(caret);
        QCOMPARE(b.ourPlace(), caret);
        QVERIFY2(
            std::abs(b.ourX() - b.theirX()) <= 1,
            qPrintable(
                QString("the caret after typing at %1 px, QPlainTextEdit's at %2 px").arg(b.ourX()).arg(b.theirX())));
        // Where what was typed is drawn: the caret before it and after it.
        b.setPlace(caret - int(typed.size()));
        const int ourBefore = b.ourX(), theirBefore = b.theirX();
        QVERIFY2(std::abs(ourBefore - theirBefore) <= 1,
                 qPrintable(QString("the caret before the typed text at %1 px, QPlainTextEdit's at %2 px")
                                .arg(ourBefore)
                                .arg(theirBefore)));
    }
};

PAIRPAD_TEST_MAIN(TestTextDirection)
#include "test_text_direction.moc"
