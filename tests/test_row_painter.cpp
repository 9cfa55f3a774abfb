// Drawing rows of text: a corpus of scripts drawn by the row painter, whole
// and wrapped, against the same text drawn by QTextLayout; the selection drawn
// where the selected glyphs are; underline and strikeout where they belong;
// the caret's places and where clicks put it; a 20 MB line drawn from its
// middle without walking it from its start.
#include "advances.h"
#include "graphemes.h"
#include "line_direction.h"
#include "line_measure.h"
#include "line_wrap.h"
#include "row_painter.h"
#include "row_reference.h"
#include "run_classifier.h"
#include "testmain.h"
#include "utf16_of.h"
#include "utf8_decode.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTextLayout>

#include <cmath>
#include <memory>
#include <string>
#include <string_view>

using namespace std::literals;

namespace {

// The three colours differ so that the pixel tests below can tell plain text, selected text and
// selection background apart in a drawn image; isSelection compares against selectionColour's
// exact rgb, so changing it changes what selectionColumns finds.
const QColor textColour(0, 0, 0), selectedTextColour(255, 0, 0), selectionColour(150, 200, 255);
// RowStyle is brace-initialised in the order text, selected text, selection, and every Painting in
// these tests is built with it.
const RowStyle testColours{textColour, selectedTextColour, selectionColour};

// Where rows are drawn in their images: room for ink left of a row's begin.
constexpr double OriginXPx = 10;

// Images start all white, so any pixel that is not white was drawn; each pixel test is chosen so
// that this white background fails it.
QImage blank(int widthPx, int heightPx)
{
    QImage image(widthPx, heightPx, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// By qGray's weights (11, 16, 5 over 32), selectionColour (150, 200, 255) gives 191 and is not
// ink, while the selected text's red (255, 0, 0) gives 87 and is, so selected glyphs count as ink
// in the comparisons.
bool isInk(QRgb c) { return qGray(c) < 140; }
// Pure red selected text passes. Black text fails on red, white fails on green, and the selection
// background (150, 200, 255) fails on red, green and blue.
bool isSelectedInk(QRgb c) { return qRed(c) > 150 && qGreen(c) < 110 && qBlue(c) < 140; }
// An exact match, so glyph pixels blended over the selection don't count; only plain background
// columns are found.
bool isSelection(QRgb c) { return c == selectionColour.rgb(); }

// Columns holding a pixel of the selection's colour.
std::vector<int> selectionColumns(const QImage &image)
{
    // Columns go in ascending order, and the break stops a column from being added twice.
    // columnsText relies on that order to build its runs.
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (isSelection(image.pixel(x, y))) {
                columns.push_back(x);
                break;
            }
        }
    }
    return columns;
}

// Whether every column of one set is within a pixel of a column of the other.
bool columnsAgree(const std::vector<int> &a, const std::vector<int> &b)
{
    // near tells whether some column of set lies within one pixel of x.
    const auto near = [](const std::vector<int> &set, int x) {
        return std::any_of(set.begin(), set.end(), [x](int c) { return std::abs(c - x) <= 1; });
    };
    // Checked both ways, so neither set can hide extra or missing columns. For example, a = {10,
    // 11} and b = {11, 12, 13} fail because 13 has no neighbour in a. Two empty sets agree; an
    // empty set against a non-empty one does not.
    return std::all_of(a.begin(), a.end(), [&](int x) { return near(b, x); }) &&
           std::all_of(b.begin(), b.end(), [&](int x) { return near(a, x); });
}

// Collapses ascending columns into runs for failure messages; {3, 4, 5, 9} becomes "3-5 9-9".
QString columnsText(const std::vector<int> &columns)
{
    QStringList ranges;
    // i jumps past each run, so every column lands in exactly one range.
    for (size_t i = 0; i < columns.size();) {
        size_t j = i;
        while (j + 1 < columns.size() && columns[j + 1] == columns[j] + 1) ++j;
        ranges << QString("%1-%2").arg(columns[i]).arg(columns[j]);
        i = j + 1;
    }
    return ranges.join(' ');
}

// True when any UTF-16 unit has bidi class R or AL, the strong right-to-left classes of scripts
// such as Hebrew and Arabic.
bool holdsRightToLeft(std::string_view bytes)
{
    std::vector<size_t> offsets;
    const QString text = Utf16Of(bytes, offsets);
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.direction() == QChar::DirR || c.direction() == QChar::DirAL; });
}

// The grapheme boundaries of a line, in bytes, from 0 to its end.
std::vector<size_t> graphemeBoundaries(std::string_view line)
{
    // Utf16Of fills offsets, which maps each UTF-16 index to its byte offset. Each index
    // GraphemeBoundariesOf yields is turned into bytes through it.
    std::vector<size_t> offsets;
    const QString text = Utf16Of(line, offsets);
    // caretAndClicks binary-searches a subset of this list, so it must stay ascending.
    std::vector<size_t> boundaries{0};
    for (const qsizetype at : GraphemeBoundariesOf(text)) boundaries.push_back(offsets[size_t(at)]);
    return boundaries;
}

// The whole line as one row, in the line's direction.
RowBytes wholeRow(LineMeasure &measure)
{
    // The direction comes from the whole line, not from the row's bytes.
    return {0, measure.lengthBytes(), LineDirection(measure.line()).RightToLeft()};
}

// The rows of a corpus line: whole, or wrapped at a share of its width.
std::vector<RowBytes> rowsOf(LineMeasure &measure, double wrapShare)
{
    // A share of 0 means unwrapped. Otherwise the wrap width is floor(width × share); a 400.7 px
    // line at 0.35 wraps at floor(140.245) = 140 px.
    std::vector<RowBytes> rows;
    if (wrapShare == 0) return {wholeRow(measure)};
    const bool rightToLeft = LineDirection(measure.line()).RightToLeft();
    const std::vector<size_t> starts = WrapLine(measure, std::floor(measure.widthPx() * wrapShare));
    // Each row ends where the next begins, and the last ends at the line's length, so the rows
    // tile the line with no gap. Every row takes the line's direction.
    for (size_t i = 0; i < starts.size(); ++i)
        rows.push_back({starts[i], i + 1 < starts.size() ? starts[i + 1] : measure.lengthBytes(), rightToLeft});
    return rows;
}

void addCorpusRows()
{
    // Each corpus entry gives two rows, whole (0.0) and wrapped at 0.35. text is an index into
    // ScriptCorpus.
    QTest::addColumn<int>("text");
    QTest::addColumn<double>("wrapShare");
    for (int t = 0; t < int(ScriptCorpus.size()); ++t) {
        QTest::addRow("%s", ScriptCorpus[t].name) << t << 0.0;
        QTest::addRow("%s, wrapped", ScriptCorpus[t].name) << t << 0.35;
    }
}

// The image is the row's width plus an OriginXPx margin on each side, rounded up. The drawing
// range runs from -OriginXPx to widthPx + OriginXPx, so ink spilling past the row's edges into the
// margins is drawn and compared too.
QImage paintRow(Painting &p, LineMeasure &measure, RowBytes row, double widthPx, const RowStyle &style,
                const RowSelection &selection = {})
{
    QImage image = blank(int(std::ceil(widthPx + 2 * OriginXPx)), style.rowHeightPx);
    QPainter painter(&image);
    p.painter->paint(painter, measure, row, QPointF(OriginXPx, 0), style, selection, -OriginXPx, widthPx + OriginXPx);
    return image;
}

// The image takes like's size so the two can be compared pixel by pixel. The reference already
// holds its origin, given to it when it was built.
QImage referenceImage(const ReferenceRow &reference, const QImage &like, const RowSelection &selection = {})
{
    QImage image = blank(like.width(), like.height());
    QPainter painter(&image);
    reference.draw(painter, selection);
    return image;
}

}  // namespace

// Each slot with a _data twin runs once for every row its data function adds and reads that row's
// columns by name with QFETCH.
class TestRowPainter : public QObject {
    Q_OBJECT

private slots:
    // QTest runs this before any test, so a missing font fails once, with its name, before any
    // comparison is drawn with a different font.
    void initTestCase()
    {
        const QStringList families = QFontDatabase::families();
        for (const char *family : {"DejaVu Sans", "DejaVu Serif", "WenQuanYi Micro Hei", "Lohit Devanagari", "Loma"}) {
            QVERIFY2(families.contains(family), qPrintable(QString("font missing, run scripts/setup: ") + family));
        }
    }

    // Every row of every corpus line drawn as QTextLayout draws it: the ink
    // of each within a pixel of the other's; each box drawn.
    void drawsAsLayout_data() { addCorpusRows(); }
    // Ink is compared both ways within 3%: ours against the reference, then the reference against
    // ours. This catches missing ink as well as extra ink.
    void drawsAsLayout()
    {
        QFETCH(int, text);
        QFETCH(double, wrapShare);
        const TextCase &tc = ScriptCorpus[text];
        Painting p(tc.family, tc.pixelSize, tc.italic, testColours);
        LineMeasure measure(*p.classifier, tc.utf8);
        for (const RowBytes row : rowsOf(measure, wrapShare)) {
            // A wrapped row's width is the measured x at its end minus that at its begin.
            const double widthPx = measure.xAtPx(row.endBytes) - measure.xAtPx(row.beginBytes);
            const QImage ours = paintRow(p, measure, row, widthPx, p.style);
            const ReferenceRow reference(p, measure, row, OriginXPx);
            const QImage theirs = referenceImage(reference, ours);
            // The box columns go to UnmatchedInk, and each box must then hold more than 10 by
            // InkIn.
            const auto boxes = reference.boxColumns(tc.utf8);
            const double oursAlone = UnmatchedInk(ours, theirs, isInk, boxes);
            const double theirsAlone = UnmatchedInk(theirs, ours, isInk, boxes);
            const QString where = QString("row at byte %1: %2% of our ink, %3% of QTextLayout's unmatched")
                                      .arg(row.beginBytes)
                                      .arg(oursAlone * 100, 0, 'f', 1)
                                      .arg(theirsAlone * 100, 0, 'f', 1);
            // The images are saved before the check so a failing run leaves them in /tmp. Names
            // carry only the corpus index, so a later row of the same text overwrites an earlier
            // one.
            if (oursAlone > 0.03 || theirsAlone > 0.03) {
                ours.save(QString("/tmp/row_painter_ours_%1.png").arg(text));
                theirs.save(QString("/tmp/row_painter_theirs_%1.png").arg(text));
            }
            QVERIFY2(oursAlone <= 0.03 && theirsAlone <= 0.03, qPrintable(where));
            for (const auto &[from, to] : boxes) QVERIFY2(InkIn(ours, from, to, isInk) > 10, "box drawn");

            // Drawn through a clip of its middle third, the row is the same there.
            const double clipFromPx = std::floor(widthPx / 3), clipToPx = std::ceil(widthPx * 2 / 3);
            // Drawn again, clipped to the middle third. For a 100 px row the clip is floor(33.3) =
            // 33 to ceil(66.7) = 67 px.
            QImage clipped = blank(ours.width(), ours.height());
            {
                QPainter painter(&clipped);
                p.painter->paint(painter, measure, row, QPointF(OriginXPx, 0), p.style, {}, clipFromPx, clipToPx);
            }
            // With OriginXPx 10, that 33–67 clip is compared over image columns 44 to 75, one
            // column in from each clip edge. Pixels there must match exactly, not within a
            // tolerance.
            for (int x = int(OriginXPx + clipFromPx) + 1; x < int(OriginXPx + clipToPx) - 1; ++x) {
                for (int y = 0; y < ours.height(); ++y) {
                    QVERIFY2(clipped.pixel(x, y) == ours.pixel(x, y),
                             qPrintable(QString("row at byte %1 drawn through a clip differs at %2, %3")
                                            .arg(row.beginBytes)
                                            .arg(x)
                                            .arg(y)));
                }
            }
        }
    }

    // On screens of more than one device pixel a pixel, fractional ones too,
    // the rows are drawn as QTextLayout draws them.
    void drawsAsLayoutScaled_data()
    {
        QTest::addColumn<int>("text");
        QTest::addColumn<double>("pixelRatio");
        for (int t = 0; t < int(ScriptCorpus.size()); ++t) {
            for (const double ratio : {1.5, 2.0}) QTest::addRow("%s, %.1f", ScriptCorpus[t].name, ratio) << t << ratio;
        }
    }
    // The same comparison at device pixel ratios 1.5 and 2, on the whole row only.
    void drawsAsLayoutScaled()
    {
        QFETCH(int, text);
        QFETCH(double, pixelRatio);
        const TextCase &tc = ScriptCorpus[text];
        Painting p(tc.family, tc.pixelSize, tc.italic, testColours);
        LineMeasure measure(*p.classifier, tc.utf8);
        const RowBytes row = wholeRow(measure);
        const ReferenceRow reference(p, measure, row, OriginXPx);
        const auto scaled = [&] {
            // Sized in device pixels and rounded up. With the ratio set on the image, both
            // painters draw in logical pixels.
            QImage image(int(std::ceil((measure.widthPx() + 2 * OriginXPx) * pixelRatio)),
                         int(std::ceil(p.style.rowHeightPx * pixelRatio)), QImage::Format_RGB32);
            image.setDevicePixelRatio(pixelRatio);
            image.fill(Qt::white);
            return image;
        };
        QImage ours = scaled(), theirs = scaled();
        {
            QPainter painter(&ours);
            p.painter->paint(painter, measure, row, QPointF(OriginXPx, 0), p.style, {}, -OriginXPx,
                             measure.widthPx() + OriginXPx);
        }
        {
            QPainter painter(&theirs);
            reference.draw(painter);
        }
        std::vector<std::pair<int, int>> boxes;
        // Box columns are turned from logical into device columns and widened outward; 10.3 to
        // 20.6 at ratio 1.5 becomes 15 to 31.
        for (const auto &[from, to] : reference.boxColumns(tc.utf8))
            boxes.push_back({int(std::floor(from * pixelRatio)), int(std::ceil(to * pixelRatio))});
        // The reference must have drawn ink, so the comparison below is not between two blank
        // images.
        QVERIFY(InkIn(theirs, 0, theirs.width(), isInk) > 100);
        const double oursAlone = UnmatchedInk(ours, theirs, isInk, boxes);
        const double theirsAlone = UnmatchedInk(theirs, ours, isInk, boxes);
        QVERIFY2(oursAlone <= 0.03 && theirsAlone <= 0.03,
                 qPrintable(QString("%1% of our ink, %2% of QTextLayout's unmatched")
                                .arg(oursAlone * 100, 0, 'f', 1)
                                .arg(theirsAlone * 100, 0, 'f', 1)));
    }

    // The selection's background lies in the columns where QTextLayout puts
    // it for the same bytes, its text is drawn in the selection's colour
    // where QTextLayout draws it; past the line's end it takes a space.
    void selection_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("fromBytes");
        QTest::addColumn<int>("toBytes");
        QTest::addColumn<bool>("pastEnd");
        const QString sans = "DejaVu Sans";
        const QByteArray latin = "The quick brown fox jumps";
        QTest::newRow("a word") << sans << latin << 4 << 9 << false;
        QTest::newRow("from the start") << sans << latin << 0 << 3 << false;
        // latin.size() is 25, so the selection runs to the line's end, and pastEnd adds the line
        // break.
        QTest::newRow("to the end, and its line break") << sans << latin << 10 << latin.size() << true;
        // from equals to, so nothing but the line break is selected.
        QTest::newRow("only the line break") << sans << latin << latin.size() << latin.size() << true;
        QTest::newRow("an empty line's line break") << sans << QByteArray() << 0 << 0 << true;
        QTest::newRow("across tabs") << sans << QByteArray("key\tvalue\t\tend") << 2 << 11 << false;
        QTest::newRow("a box") << sans << QByteArray("bad \xFF bytes") << 4 << 5 << false;
        const QByteArray phrase = "Hello שלום עולם גדול world";
        // indexOf gives a byte offset. Hebrew letters take two bytes each in UTF-8, so second + 8
        // covers the four-letter word, and second + 4 ends after its second letter.
        const int second = phrase.indexOf("עולם");
        QTest::newRow("a Hebrew word inside a phrase") << sans << phrase << second << second + 8 << false;
        QTest::newRow("from Latin into a Hebrew phrase") << sans << phrase << 2 << second + 4 << false;
        QTest::newRow("Arabic letters") << sans << QByteArray("أنا قادر على") << 2 << 10 << false;
        // Lines right to left by their first letter.
        const QByteArray hebrew = "שלום עולם.";
        // The full stop is one byte, the last of the line.
        QTest::newRow("a Hebrew line's full stop") << sans << hebrew << hebrew.size() - 1 << hebrew.size() << false;
        // Bytes 0 to 8 are the first word's four two-byte letters.
        QTest::newRow("a Hebrew line's first word") << sans << hebrew << 0 << 8 << false;
        QTest::newRow("a Hebrew line to its end, and its line break") << sans << hebrew << 4 << hebrew.size() << true;
        const QByteArray mixed = "שלום hello world עולם.";
        QTest::newRow("a Latin word in a Hebrew line") << sans << mixed << 9 << 14 << false;
        QTest::newRow("from Hebrew into Latin in a Hebrew line") << sans << mixed << 4 << 12 << false;
        QTest::newRow("across a tab in a Hebrew line") << sans << QByteArray("שלום\tעולם ab") << 2 << 12 << false;
        const QByteArray devanagari = "क्षत्रिय श्री";
        QTest::newRow("Devanagari graphemes") << "Lohit Devanagari" << devanagari << 9 << 18 << false;
        QTest::newRow("a combining mark's grapheme") << sans
                                                     << QByteArray("cafe\xCC\x81 "
                                                                   "ok")
                                                     << 3 << 6 << false;
    }
    void selection()
    {
        QFETCH(QString, family);
        QFETCH(QByteArray, line);
        QFETCH(int, fromBytes);
        QFETCH(int, toBytes);
        QFETCH(bool, pastEnd);
        // Every selection case is drawn at 15 px, upright.
        Painting p(family, 15, false, testColours);
        const std::string bytes = line.toStdString();
        LineMeasure measure(*p.classifier, bytes);
        const RowBytes row = wholeRow(measure);
        // RowSelection's fields are, in order, from, to and whether the line break is selected.
        const RowSelection selection{size_t(fromBytes), size_t(toBytes), pastEnd};
        // One space wider than the line, leaving room for the line break's selection.
        const double widthPx = measure.widthPx() + p.advances->spaceAdvancePx();
        const QImage ours = paintRow(p, measure, row, widthPx, p.style, selection);
        const ReferenceRow reference(p, measure, row, OriginXPx);
        QImage theirs = referenceImage(reference, ours, selection);
        // The reference draws no line-break selection, so the test fills one space's width of
        // selection colour right after the line's end.
        if (pastEnd) {
            QPainter painter(&theirs);
            painter.fillRect(QRectF(OriginXPx + measure.widthPx(), 0, p.advances->spaceAdvancePx(), theirs.height()),
                             selectionColour);
        }
        const std::vector<int> oursColumns = selectionColumns(ours), theirsColumns = selectionColumns(theirs);
        // The reference must show some selection, even when only the line break is selected, so an
        // empty pair cannot agree.
        QVERIFY(!theirsColumns.empty());
        QVERIFY2(columnsAgree(oursColumns, theirsColumns),
                 qPrintable(QString("selected columns %1, QTextLayout's %2")
                                .arg(columnsText(oursColumns), columnsText(theirsColumns))));
        const auto special = reference.specialColumns();
        // Selected-text ink is compared both ways within 5%, a looser bound than the 3% used for
        // all ink.
        QVERIFY(UnmatchedInk(ours, theirs, isSelectedInk, special) <= 0.05);
        QVERIFY(UnmatchedInk(theirs, ours, isSelectedInk, special) <= 0.05);
    }

    // Underline below the baseline, strikeout through the middle of the
    // glyphs' ink, both across the whole row, tabs included.
    void decorations_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("underline");
        QTest::newRow("underlined Latin") << QByteArray("xxHH xx HH") << true;
        QTest::newRow("struck Latin") << QByteArray("xxHH xx HH") << false;
        QTest::newRow("underlined tab") << QByteArray("xx\txx") << true;
        QTest::newRow("struck tab") << QByteArray("xx\txx") << false;
        QTest::newRow("underlined Hebrew phrase") << QByteArray("ab שלום עולם cd") << true;
        QTest::newRow("struck Hebrew phrase") << QByteArray("ab שלום עולם cd") << false;
        QTest::newRow("underlined Hebrew line") << QByteArray("שלום\tעולם.") << true;
    }
    void decorations()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, underline);
        // Decorations are checked in DejaVu Sans at 16 px only.
        Painting p("DejaVu Sans", 16, false, testColours);
        const std::string bytes = line.toStdString();
        LineMeasure measure(*p.classifier, bytes);
        const RowBytes row = wholeRow(measure);
        RowStyle decorated = p.style;
        decorated.underline = underline;
        decorated.strikeOut = !underline;
        // The two images differ only by the decoration, so every pixel that differs is taken as
        // part of the line.
        const QImage without = paintRow(p, measure, row, measure.widthPx(), p.style);
        const QImage with = paintRow(p, measure, row, measure.widthPx(), decorated);

        // Each bound starts past its far end, so min and max narrow it; lineBottom still -1 after
        // the scan means no pixel differed.
        int inkTop = with.height(), lineTop = with.height(), lineBottom = -1, lineLeft = with.width(), lineRight = -1;
        for (int y = 0; y < with.height(); ++y) {
            for (int x = 0; x < with.width(); ++x) {
                // inkTop comes from the undecorated image, so the line itself cannot raise it.
                if (isInk(without.pixel(x, y))) inkTop = std::min(inkTop, y);
                if (with.pixel(x, y) == without.pixel(x, y)) continue;
                lineTop = std::min(lineTop, y), lineBottom = std::max(lineBottom, y);
                lineLeft = std::min(lineLeft, x), lineRight = std::max(lineRight, x);
            }
        }
        QVERIFY2(lineBottom >= 0, "a line drawn");
        // Rows are drawn at y 0, so the baseline sits ascentPx below the image's top.
        const int baseline = p.style.ascentPx;
        const QString where = QString("line at rows %1-%2, ink from row %3, baseline at %4")
                                  .arg(lineTop)
                                  .arg(lineBottom)
                                  .arg(inkTop)
                                  .arg(baseline);
        if (underline) {
            QVERIFY2(lineTop >= baseline, qPrintable(where));
        } else {
            // In the middle of the glyphs above the baseline, clear of both ends.
            const double third = (baseline - inkTop) / 3.0;
            QVERIFY2(lineTop >= inkTop + third * 0.75 && lineBottom < baseline - third * 0.5, qPrintable(where));
        }
        // The line must span the whole row within a pixel or so at each end, tabs included.
        QVERIFY(std::abs(lineLeft - OriginXPx) <= 1);
        QVERIFY(std::abs(lineRight - (OriginXPx + measure.widthPx())) <= 1.5);
    }

    // The caret at every grapheme boundary of every row stands where
    // QTextLayout's does; a click there puts it back there. Left to right,
    // the caret's x grows with the position; a click anywhere lands on a
    // grapheme boundary of the row, its begin left of it, its end right of it
    // (right to left, a click past an edge is one at that edge).
    void caretAndClicks_data() { addCorpusRows(); }
    void caretAndClicks()
    {
        QFETCH(int, text);
        QFETCH(double, wrapShare);
        const TextCase &tc = ScriptCorpus[text];
        Painting p(tc.family, tc.pixelSize, tc.italic, testColours);
        RowPainter &painter = *p.painter;
        LineMeasure measure(*p.classifier, tc.utf8);
        const std::vector<size_t> boundaries = graphemeBoundaries(tc.utf8);
        for (const RowBytes row : rowsOf(measure, wrapShare)) {
            const ReferenceRow reference(p, measure, row, OriginXPx);
            // A row counts as right to left if its direction is, or if it holds any right-to-left
            // letter. At a direction change two bytes can share one x, so such rows check the
            // click's caret x rather than its byte.
            const bool rightToLeft =
                row.rightToLeft || holdsRightToLeft(tc.utf8.substr(row.beginBytes, row.endBytes - row.beginBytes));
            std::vector<size_t> places;
            // The row's boundaries in ascending order, both of its ends included.
            for (const size_t b : boundaries) {
                if (b >= row.beginBytes && b <= row.endBytes) places.push_back(b);
            }
            double previousPx = -1;
            for (const size_t place : places) {
                const double px = painter.caretXPx(measure, row, place);
                const QString where = QString("at byte %1: caret at %2 px, QTextLayout's at %3 px")
                                          .arg(place)
                                          .arg(px)
                                          .arg(reference.caretXPx(place));
                // The caret must be within 1 px of the reference's.
                QVERIFY2(std::fabs(px - reference.caretXPx(place)) <= 1, qPrintable(where));
                // Spaces a row right to left wraps at hang past its left edge.
                if (px < 0 && row.rightToLeft) continue;
                const size_t clicked = painter.positionAtPx(measure, row, px);
                if (rightToLeft) {
                    QVERIFY2(std::fabs(painter.caretXPx(measure, row, clicked) - px) <= 0.5,
                             qPrintable(where + QString(", a click there puts it at byte %1").arg(clicked)));
                } else {
                    QVERIFY2(clicked == place,
                             qPrintable(where + QString(", a click puts it at byte %1").arg(clicked)));
                    // previousPx starts at -1, so a first caret at 0 passes, and each later one
                    // must lie strictly right of the one before.
                    QVERIFY2(px > previousPx, qPrintable(where));
                }
                previousPx = px;
            }
            const double widthPx = measure.xAtPx(row.endBytes) - measure.xAtPx(row.beginBytes);
            if (row.rightToLeft) {
                // Right to left, a click 3 px beyond either edge lands where a click on that edge
                // does. Left to right, beyond the left edge gives the row's begin, and beyond the
                // right edge its end.
                QCOMPARE(painter.positionAtPx(measure, row, -3), painter.positionAtPx(measure, row, 0));
                QCOMPARE(painter.positionAtPx(measure, row, widthPx + 3), painter.positionAtPx(measure, row, widthPx));
            } else {
                QCOMPARE(painter.positionAtPx(measure, row, -3), row.beginBytes);
                QCOMPARE(painter.positionAtPx(measure, row, widthPx + 3), row.endBytes);
            }
            // Every half pixel across the row, a click must land on one of the row's grapheme
            // boundaries.
            for (double px = 0; px < widthPx; px += 0.5) {
                const size_t clicked = painter.positionAtPx(measure, row, px);
                QVERIFY2(std::binary_search(places.begin(), places.end(), clicked),
                         qPrintable(QString("a click at %1 px puts the caret at byte %2").arg(px).arg(clicked)));
            }
        }
    }

    // The middle of a 20 MB line of words, unwrapped, drawn as QTextLayout
    // draws that stretch, having walked a few KB of the line only; a line
    // right to left from its end, mirrored.
    void longLine_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::newRow("ASCII") << QStringList{"word ", "another ", "x ", "longer-one ", "(brackets) "};
        QTest::newRow("Hebrew") << QStringList{"שלום ", "עולם ", "גדול ", "ויפה ", "זה "};
    }
    void longLine()
    {
        QFETCH(QStringList, words);
        Painting p("DejaVu Sans", 13, false, testColours);
        std::string line;
        QRandomGenerator random(41);
        std::vector<std::string> pieces;
        for (const QString &w : words) pieces.push_back(w.toStdString());
        while (line.size() < (20u << 20)) line += pieces[random.bounded(int(pieces.size()))];
        LineMeasure measure(*p.classifier, line);
        const RowBytes row = wholeRow(measure);
        // Where measured x is drawn.
        const double widthPx = row.rightToLeft ? measure.widthPx() : 0;
        const auto shownPx = [&](double px) { return row.rightToLeft ? widthPx - px : px; };
        const double clipWidthPx = 500;
        // The measured x of the clip's ends.
        const double fromPx = measure.xAtPx((10u << 20) + 3000), toPx = fromPx + clipWidthPx;
        // In a mirrored line toPx maps to the smaller shown x, so min finds the clip's left in
        // either direction.
        const double clipLeftPx = std::min(shownPx(fromPx), shownPx(toPx));

        QImage ours = blank(int(clipWidthPx), p.style.rowHeightPx);
        {
            QPainter painter(&ours);
            // Translated by -clipLeftPx, the clip's left lands on image column 0.
            p.painter->paint(painter, measure, row, QPointF(-clipLeftPx, 0), p.style, {}, clipLeftPx,
                             clipLeftPx + clipWidthPx);
        }
        // Drawing the clip may walk fewer than three chunks' bytes, however far into the line it
        // lies.
        QVERIFY2(p.painter->lastWalkedBytes() < 3 * RowPainter::ChunkBytes,
                 qPrintable(QString("%1 bytes walked").arg(p.painter->lastWalkedBytes())));

        // The chunks around the clip, each laid out on its own as the painter's
        // are (they may cut a phrase).
        QImage theirs = blank(ours.width(), ours.height());
        // The chunk holding the boundary nearest the clip's start. The reference draws that chunk
        // and one on each side, each starting where a walker placed at k × ChunkBytes puts its
        // cursor.
        const size_t chunk = measure.boundaryNearestPx(fromPx) / RowPainter::ChunkBytes;
        const auto chunkStart = [&](size_t k) { return measure.walkerAt(k * RowPainter::ChunkBytes).cursor().bytes; };
        for (size_t k = chunk - 1; k <= chunk + 1; ++k) {
            const ReferenceRow reference(p, measure, {chunkStart(k), chunkStart(k + 1)}, OriginXPx, true);
            QCOMPARE(reference.rightToLeft(), row.rightToLeft);
            const double chunkLeftPx =
                std::min(shownPx(measure.xAtPx(chunkStart(k))), shownPx(measure.xAtPx(chunkStart(k + 1))));
            QPainter painter(&theirs);
            // Shifts each chunk from its shown place in the line into clip coordinates, taking off
            // the OriginXPx at which the reference draws.
            painter.translate(chunkLeftPx - clipLeftPx - OriginXPx, 0);
            reference.draw(painter);
        }
        // No box columns are passed here.
        const double oursAlone = UnmatchedInk(ours, theirs, isInk), theirsAlone = UnmatchedInk(theirs, ours, isInk);
        if (oursAlone > 0.03 || theirsAlone > 0.03) {
            ours.save("/tmp/row_painter_long_ours.png");
            theirs.save("/tmp/row_painter_long_theirs.png");
        }
        QVERIFY2(oursAlone <= 0.03 && theirsAlone <= 0.03,
                 qPrintable(QString("%1% of our ink, %2% of QTextLayout's unmatched")
                                .arg(oursAlone * 100, 0, 'f', 1)
                                .arg(theirsAlone * 100, 0, 'f', 1)));
        // More than 500 by InkIn, so the clip is not compared blank.
        QVERIFY(InkIn(ours, 0, ours.width(), isInk) > 500);

        // The caret and clicks there, walking a few KB only.
        const bool rightToLeft = holdsRightToLeft(line.substr(10u << 20, 4096));
        RowPainter &painter = *p.painter;
        // Caret places step about 37 px along measured x, each snapped to the nearest boundary,
        // from the clip's start to its end. Every caret and click must stay under the same walking
        // bound as drawing.
        for (size_t place = measure.boundaryNearestPx(fromPx); measure.xAtPx(place) < toPx;
             place = measure.boundaryNearestPx(measure.xAtPx(place) + 37)) {
            const double px = painter.caretXPx(measure, row, place);
            QVERIFY(painter.lastWalkedBytes() < 3 * RowPainter::ChunkBytes);
            const size_t clicked = painter.positionAtPx(measure, row, px);
            QVERIFY(painter.lastWalkedBytes() < 3 * RowPainter::ChunkBytes);
            if (rightToLeft) QVERIFY(std::fabs(painter.caretXPx(measure, row, clicked) - px) <= 0.5);
            else QCOMPARE(clicked, place);
        }
    }
};

PAIRPAD_TEST_MAIN(TestRowPainter)
#include "test_row_painter.moc"
