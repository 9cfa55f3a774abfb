// What a pane of the real program should show, drawn by QTextLayout, held
// against a screenshot of it. Run on the test's own X server, so that fonts
// and colours are resolved as the program resolves them.
//   screen_reference corpus DIR
//       writes DIR/left.txt and DIR/right.txt, the script corpus in halves
//   screen_reference longline FILE
//       writes a 20 MB line of numbered words "w0000000 w0000001 ..."
//   screen_reference probes AREA FILE
//       writes two lines that wrap a pixel otherwise at a pixel's other width
//   screen_reference viewport SCREEN X Y
//       prints the pane's text area holding X,Y as AREA, WxH+X+Y, found while
//       nothing is drawn in the area's first column
//   screen_reference text SCREEN AREA FILE wrap|nowrap OUT
//       every line of FILE drawn where the pane shows it
//   screen_reference caret SCREEN_WITH SCREEN_WITHOUT AREA FILE LINE CLICK_X
//       the caret on LINE (unwrapped) where a click at CLICK_X puts it
//   screen_reference selection SCREEN AREA FILE LINE FROM_X TO_X OUT
//       the selection on LINE (unwrapped) from a click at FROM_X to one at TO_X
//   screen_reference long SCREEN AREA OUT NUMBER...
//       the long line's words around one of the numbers read on the screen
//   screen_reference stopleft SCREEN AREA
//       the first row, a line right to left ending in a full stop, has the
//       stop at its left end
// Positions on the screen are in the screenshot's pixels; a failure is told on
// standard error, with the reference drawing saved as OUT, and exits 1.
#include "graphemes.h"
#include "line_wrap.h"
#include "row_reference.h"
#include "text_view.h"
#include "utf16_of.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPalette>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// The main window's font, which the panes take.
QFont paneFont()
{
    QFont font("MS Sans Serif");
    font.setPixelSize(11);
    return font;
}

bool isInk(QRgb c) { return qGray(c) < 140; }
// Antialiasing spreads a stem that one drawing has in a dark column over two
// lighter ones in another drawing placed a fraction of a pixel apart: ink
// that is surely ink is matched by any trace of ink.
bool isDarkInk(QRgb c) { return qGray(c) < 110; }
bool isTrace(QRgb c) { return qGray(c) < 215; }
int darkness(QRgb c) { return 255 - qGray(c); }

[[noreturn]] void failWith(const QString &message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    std::exit(1);
}

std::string readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) failWith("cannot read " + path);
    return file.readAll().toStdString();
}

void writeFile(const QString &path, const std::string &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
        failWith("cannot write " + path);
}

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(text.substr(from, at - from));
    if (from < text.size()) lines.push_back(text.substr(from));
    return lines;
}

QString caseName(const std::string &line, int number)
{
    for (const TextCase &tc : ScriptCorpus) {
        if (tc.utf8 == line) return tc.name;
    }
    return QString("line %1").arg(number);
}

// The pane's text area: the rectangle of the base colour around a point of
// it below the text, found along that row and up the area's first column.
QRect viewportAt(const QImage &screen, QPoint inside)
{
    const QRgb base = QApplication::palette().color(QPalette::Base).rgb();
    const auto isBase = [&](int x, int y) { return screen.valid(x, y) && screen.pixel(x, y) == base; };
    if (!isBase(inside.x(), inside.y())) failWith(QString("no text area at %1, %2").arg(inside.x()).arg(inside.y()));
    int left = inside.x(), right = inside.x(), top = inside.y();
    while (isBase(left - 1, inside.y())) --left;
    while (isBase(right + 1, inside.y())) ++right;
    while (isBase(left, top - 1)) --top;
    int bottom = inside.y();
    while (isBase(left, bottom + 1)) ++bottom;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

RowStyle paneColours()
{
    const QPalette palette = QApplication::palette();
    return {palette.color(QPalette::Text), palette.color(QPalette::HighlightedText),
            palette.color(QPalette::Highlight)};
}

QImage blank(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QApplication::palette().color(QPalette::Base));
    return image;
}

// The most of the counts in any stretch of that many columns.
int mostInStretch(const std::vector<int> &perColumn, int widthPx)
{
    int most = 0, sum = 0;
    for (size_t x = 0; x < perColumn.size(); ++x) {
        sum += perColumn[x] - (x >= size_t(widthPx) ? perColumn[x - size_t(widthPx)] : 0);
        most = std::max(most, sum);
    }
    return most;
}

// Whether the pixel of one image is surely ink and the other has no trace of
// ink within a pixel of it.
bool inkAlone(const QImage &a, const QImage &b, int x, int y)
{
    if (!isDarkInk(a.pixel(x, y))) return false;
    for (int v = y - 1; v <= y + 1; ++v) {
        for (int u = x - 1; u <= x + 1; ++u) {
            if (b.valid(u, v) && isTrace(b.pixel(u, v))) return false;
        }
    }
    return true;
}

// The most ink pixels of one image without ink of the other within a pixel,
// in any stretch of columns as wide as a row is tall: a glyph missing or
// misplaced leaves such a cluster, antialiasing only stray pixels.
int unmatchedCluster(const QImage &a, const QImage &b, int widthPx, const std::vector<std::pair<int, int>> &ignored)
{
    std::vector<int> perColumn(size_t(a.width()), 0);
    for (int x = 0; x < a.width(); ++x) {
        bool skip = false;
        for (const auto &[from, to] : ignored) skip = skip || (x >= from && x < to);
        for (int y = 0; y < a.height() && !skip; ++y) perColumn[size_t(x)] += inkAlone(a, b, x, y);
    }
    return mostInStretch(perColumn, widthPx);
}

// The most pixels of one image whose grey differs from every pixel beside it
// in the other (a pixel either side in the row) by more than a third of
// white, in any stretch of columns as wide as a row is tall.
int differingCluster(const QImage &a, const QImage &b, int widthPx, const std::vector<std::pair<int, int>> &ignored)
{
    std::vector<int> perColumn(size_t(a.width()), 0);
    for (int x = 0; x < a.width(); ++x) {
        bool skip = false;
        for (const auto &[from, to] : ignored) skip = skip || (x >= from && x < to);
        for (int y = 0; y < a.height() && !skip; ++y) {
            int nearest = 255;
            for (int u = x - 1; u <= x + 1; ++u) {
                if (b.valid(u, y)) nearest = std::min(nearest, std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(u, y))));
            }
            perColumn[size_t(x)] += nearest > 85;
        }
    }
    return mostInStretch(perColumn, widthPx);
}

// How much the two images' ink overlaps with one of them moved by dx, dy.
qint64 sharedInk(const QImage &a, const QImage &b, int dx, int dy)
{
    qint64 shared = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (b.valid(x + dx, y + dy)) shared += darkness(a.pixel(x, y)) * darkness(b.pixel(x + dx, y + dy));
        }
    }
    return shared;
}

// What differs between the screen's and the reference's drawing of one
// stretch of rows, or nothing: ink the other lacks, in clusters, and the
// screen's drawing moved from the reference's.
QString compareInk(const QImage &ours, const QImage &theirs, int rowHeightPx,
                   const std::vector<std::pair<int, int>> &boxes, std::vector<std::pair<int, int>> ignored = {})
{
    if (InkIn(theirs, 0, theirs.width(), isInk) == 0) return "the reference draws nothing";
    ignored.insert(ignored.end(), boxes.begin(), boxes.end());
    const int oursAlone = unmatchedCluster(ours, theirs, rowHeightPx, ignored);
    const int theirsAlone = unmatchedCluster(theirs, ours, rowHeightPx, ignored);
    QString faults;
    constexpr int strayPx = 4;
    if (oursAlone > strayPx) faults += QString(" %1 pixels of ink the reference lacks together;").arg(oursAlone);
    if (theirsAlone > strayPx)
        faults += QString(" %1 pixels of the reference's ink missing together;").arg(theirsAlone);
    // Both drawings are Qt's, of the same glyphs at the same places: they
    // differ by little more than a fraction of a pixel's antialiasing.
    constexpr int otherwisePx = 6;
    const int differing = std::max(differingCluster(ours, theirs, rowHeightPx, ignored),
                                   differingCluster(theirs, ours, rowHeightPx, ignored));
    if (differing > otherwisePx) faults += QString(" %1 pixels drawn otherwise together;").arg(differing);
    qint64 bestShared = sharedInk(ours, theirs, 0, 0);
    QPoint best(0, 0);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const qint64 shared = sharedInk(ours, theirs, dx, dy);
            if (shared > bestShared) bestShared = shared, best = {dx, dy};
        }
    }
    if (!best.isNull())
        faults += QString(" the reference matches best moved by %1, %2 pixels;").arg(best.x()).arg(best.y());
    for (const auto &[from, to] : boxes) {
        if (InkIn(ours, from, to, isInk) < 4) faults += QString(" no box drawn at x %1;").arg(from);
    }
    return faults;
}

// The screen's drawing above the reference's, and below them the ink of each
// that the other lacks: the screen's in red, the reference's in blue. For a
// person to look at.
QImage unmatchedPicture(const QImage &ours, const QImage &theirs)
{
    QImage picture = blank(QSize(ours.width(), 3 * ours.height()));
    QPainter painter(&picture);
    painter.drawImage(0, 0, ours);
    painter.drawImage(0, ours.height(), theirs);
    for (int y = 0; y < ours.height(); ++y) {
        for (int x = 0; x < ours.width(); ++x) {
            const int at = 2 * ours.height() + y;
            if (inkAlone(ours, theirs, x, y)) picture.setPixel(x, at, qRgb(255, 0, 0));
            else if (inkAlone(theirs, ours, x, y)) picture.setPixel(x, at, qRgb(0, 0, 255));
            else if (isInk(ours.pixel(x, y))) picture.setPixel(x, at, qRgb(200, 200, 200));
        }
    }
    return picture;
}

QRect areaOf(const QString &geometry)
{
    const QStringList parts = QString(geometry).replace('+', 'x').split('x');
    if (parts.size() != 4) failWith("not an area: " + geometry);
    return QRect(parts[2].toInt(), parts[3].toInt(), parts[0].toInt(), parts[1].toInt());
}

struct Pane {
    explicit Pane(const QString &geometry) : area(areaOf(geometry)), p(paneFont(), paneColours()) {}
    QRect area;
    Painting p;
    // Where the rows begin, in the area.
    static constexpr double MarginPx = TextView::TextMarginPx;
};

// Every row of every line: the screen's rows cut out one line at a time and
// held against the same rows drawn by QTextLayout.
int checkText(const QImage &screen, Pane &pane, const std::string &text, bool wrap, const QString &out)
{
    const QImage shown = screen.copy(pane.area);
    QImage reference = blank(shown.size());
    const int rowHeightPx = pane.p.style.rowHeightPx;
    const double wrapWidthPx = std::max(1.0, pane.area.width() - 2 * Pane::MarginPx);
    int failures = 0, y = 0, compared = 0;
    for (const std::string &line : linesOf(text)) {
        LineMeasure measure(*pane.p.classifier, line);
        std::vector<size_t> starts = wrap ? WrapLine(measure, wrapWidthPx) : std::vector<size_t>{0};
        starts.push_back(line.size());
        const int firstY = y;
        std::vector<std::pair<int, int>> boxes;
        QImage theirs = blank(QSize(shown.width(), rowHeightPx * int(starts.size() - 1)));
        for (size_t r = 0; r + 1 < starts.size(); ++r, y += rowHeightPx) {
            const ReferenceRow row(pane.p, measure, {starts[r], starts[r + 1]}, Pane::MarginPx);
            QImage rowImage = blank(QSize(shown.width(), rowHeightPx));
            {
                QPainter painter(&rowImage);
                row.draw(painter);
            }
            QPainter(&theirs).drawImage(0, y - firstY, rowImage);
            for (const auto &columns : row.boxColumns(line)) boxes.push_back(columns);
        }
        if (y > shown.height()) failWith("the lines do not fit the pane: " + caseName(line, compared + 1));
        QPainter(&reference).drawImage(0, firstY, theirs);
        const QImage ours = shown.copy(0, firstY, shown.width(), theirs.height());
        const QString faults = compareInk(ours, theirs, rowHeightPx, boxes);
        ++compared;
        if (!faults.isEmpty()) {
            const QString picture = QString(out).replace(".png", QString("-line%1.png").arg(compared));
            unmatchedPicture(ours, theirs).save(picture);
            std::fprintf(stderr, "%s (%s): %s (%s)\n", qPrintable(caseName(line, compared)),
                         wrap ? "wrapped" : "unwrapped", qPrintable(faults.trimmed()),
                         qPrintable(QFileInfo(picture).fileName()));
            ++failures;
        }
    }
    // Nothing below the last line but the caret, on the empty line after it.
    y += rowHeightPx;
    const QImage below = shown.copy(0, y, shown.width(), shown.height() - y);
    if (InkIn(below, 0, below.width(), isInk) > 0) {
        std::fprintf(stderr, "ink below the last line\n");
        ++failures;
    }
    reference.save(out);
    std::printf("%d lines compared, %d differ\n", compared, failures);
    return failures ? 1 : 0;
}

// The grapheme boundary of the line whose caret, by QTextLayout, is nearest
// to a click at px (row coordinates), and that caret's x.
std::pair<size_t, double> caretNearest(const ReferenceRow &row, const std::string &line, double px)
{
    std::vector<size_t> offsets;
    const QString text = Utf16Of(line, offsets);
    std::vector<size_t> places{0};
    for (const qsizetype at : GraphemeBoundariesOf(text)) places.push_back(offsets[size_t(at)]);
    std::pair<size_t, double> best{0, row.caretXPx(0)};
    for (const size_t place : places) {
        const double x = row.caretXPx(place);
        if (std::fabs(x - px) < std::fabs(best.second - px)) best = {place, x};
    }
    return best;
}

std::string lineOf(const QString &path, int number)
{
    const std::vector<std::string> lines = linesOf(readFile(path));
    if (number < 0 || size_t(number) >= lines.size()) failWith(QString("no line %1 in %2").arg(number).arg(path));
    return lines[size_t(number)];
}

// The caret blinks: the columns of its row that differ between a screenshot
// with it and one without are where it is drawn.
int checkCaret(const QImage &with, const QImage &without, Pane &pane, const std::string &line, int lineNumber,
               int clickX)
{
    LineMeasure measure(*pane.p.classifier, line);
    const ReferenceRow row(pane.p, measure, {0, line.size()}, 0);
    const double clickPx = clickX - pane.area.left() - Pane::MarginPx;
    const auto [place, caretPx] = caretNearest(row, line, clickPx);
    const int expected = pane.area.left() + int(std::floor(Pane::MarginPx + caretPx));
    const int top = pane.area.top() + lineNumber * pane.p.style.rowHeightPx;
    std::vector<int> columns;
    for (int x = pane.area.left(); x <= pane.area.right(); ++x) {
        for (int y = top; y < top + pane.p.style.rowHeightPx; ++y) {
            if (with.pixel(x, y) != without.pixel(x, y)) {
                columns.push_back(x);
                break;
            }
        }
    }
    QStringList shown;
    for (const int x : columns) shown << QString::number(x);
    if (columns.size() != 1 || columns[0] != expected)
        failWith(QString("a click at x %1 should put the caret at byte %2, drawn at x %3; the screen changes at x %4")
                     .arg(clickX)
                     .arg(place)
                     .arg(expected)
                     .arg(shown.join(' ')));
    std::printf("caret at byte %zu, x %d\n", place, expected);
    return 0;
}

// The selection's colour stands in the columns where QTextLayout draws it for
// the bytes between the two clicks' places, and its text where QTextLayout's.
int checkSelection(const QImage &screen, Pane &pane, const std::string &line, int lineNumber, int fromX, int toX,
                   const QString &out)
{
    LineMeasure measure(*pane.p.classifier, line);
    const ReferenceRow row(pane.p, measure, {0, line.size()}, Pane::MarginPx);
    const double leftPx = pane.area.left() + Pane::MarginPx;
    const size_t from = caretNearest(row, line, fromX - leftPx).first, to = caretNearest(row, line, toX - leftPx).first;
    const RowSelection selection{std::min(from, to), std::max(from, to), false};
    const int rowHeightPx = pane.p.style.rowHeightPx;
    QImage theirs = blank(QSize(pane.area.width(), rowHeightPx));
    {
        QPainter painter(&theirs);
        row.draw(painter, selection);
    }
    theirs.save(out);
    const QImage ours =
        screen.copy(pane.area.left(), pane.area.top() + lineNumber * rowHeightPx, theirs.width(), rowHeightPx);
    const QRgb back = pane.p.style.selectionBack.rgb();
    // The caret, where the second click put it, may hide the selection in its column.
    const int caretX = int(std::floor(Pane::MarginPx + row.caretXPx(to)));
    // The stretches of columns holding the selection's colour: "3-40 52-80".
    const auto columnsOf = [&](const QImage &image) {
        QStringList stretches;
        int from = -1;
        for (int x = 0; x <= image.width(); ++x) {
            bool coloured = x == caretX && from >= 0;
            for (int y = 0; y < image.height() && x < image.width() && !coloured; ++y)
                coloured = image.pixel(x, y) == back;
            if (coloured && from < 0) from = x;
            if (!coloured && from >= 0) stretches << QString("%1-%2").arg(from).arg(x - 1), from = -1;
        }
        return stretches.join(' ');
    };
    const QString oursColumns = columnsOf(ours), theirsColumns = columnsOf(theirs);
    if (theirsColumns.isEmpty()) failWith("the clicks select nothing");
    if (oursColumns != theirsColumns)
        failWith(QString("bytes %1-%2 selected: the screen colours the columns %3, QTextLayout %4")
                     .arg(selection.beginBytes)
                     .arg(selection.endBytes)
                     .arg(oursColumns, theirsColumns));
    const QString faults = compareInk(ours, theirs, rowHeightPx, {}, {{caretX, caretX + 1}});
    if (!faults.isEmpty()) failWith("the selected line is drawn otherwise:" + faults);
    std::printf("bytes %zu-%zu selected\n", selection.beginBytes, selection.endBytes);
    return 0;
}

std::string numberedWords(size_t first, size_t count)
{
    std::string words;
    char word[16];
    for (size_t n = first; n < first + count; ++n) {
        std::snprintf(word, sizeof word, "w%07zu ", n);
        words += word;
    }
    return words;
}

constexpr size_t WordBytes = 9;

// The words of the long line the screen shows around one number read there:
// the screen's row held against those words drawn by QTextLayout at the x
// that matches best, for each number read until one matches.
int checkLong(const QImage &screen, Pane &pane, const QStringList &numbers, const QString &out)
{
    const int rowHeightPx = pane.p.style.rowHeightPx;
    const QImage ours = screen.copy(pane.area.left(), pane.area.top(), pane.area.width(), rowHeightPx);
    const double wordPx = [&] {
        const std::string one = numberedWords(0, 1);
        LineMeasure measure(*pane.p.classifier, one);
        return measure.widthPx();
    }();
    const size_t shownWords = size_t(pane.area.width() / wordPx) + 2;
    QString tried;
    for (const QString &number : numbers) {
        const size_t n = number.toULong();
        const size_t first = n > shownWords ? n - shownWords : 0;
        const std::string words = numberedWords(first, 3 * shownWords);
        LineMeasure measure(*pane.p.classifier, words);
        const ReferenceRow row(pane.p, measure, {0, words.size()}, 0);
        // The view scrolls by whole pixels: the words stand where the line's x
        // of the first, less a whole number of pixels, puts them.
        const double firstPx = double(first) * wordPx, fractionPx = firstPx - std::floor(firstPx);
        int best = 0;
        qint64 bestShared = -1;
        QImage bestImage;
        for (int x = -int(3 * shownWords * wordPx); x < pane.area.width(); ++x) {
            QImage theirs = blank(ours.size());
            {
                QPainter painter(&theirs);
                painter.translate(Pane::MarginPx + x + fractionPx, 0);
                row.draw(painter);
            }
            const qint64 shared = sharedInk(ours, theirs, 0, 0);
            if (shared > bestShared) best = x, bestShared = shared, bestImage = theirs;
        }
        const QString faults = compareInk(ours, bestImage, rowHeightPx, {});
        if (faults.isEmpty()) {
            bestImage.save(out);
            std::printf("the words around w%07zu, drawn from x %d\n", n, best);
            return 0;
        }
        tried += QString("\n  around w%1, drawn from x %2:%3").arg(n, 7, 10, QChar('0')).arg(best).arg(faults);
        unmatchedPicture(ours, bestImage).save(out);
    }
    failWith("the long line's row is not the words read on it:" + tried);
}

// The first row's ink, in stretches of columns with ink: the leftmost is a
// full stop (a few pixels, low in the row), the rightmost is not.
int checkStopAtLeft(const QImage &screen, Pane &pane)
{
    const int rowHeightPx = pane.p.style.rowHeightPx, baselineY = pane.p.style.ascentPx;
    const QImage row = screen.copy(pane.area.left(), pane.area.top(), pane.area.width(), rowHeightPx);
    struct Ink {
        int fromX, toX, topY, pixels;
    };
    std::vector<Ink> stretches;
    for (int x = 0; x < row.width(); ++x) {
        int pixels = 0, topY = rowHeightPx;
        for (int y = 0; y < rowHeightPx; ++y) {
            if (isInk(row.pixel(x, y))) ++pixels, topY = std::min(topY, y);
        }
        if (pixels == 0) continue;
        if (stretches.empty() || stretches.back().toX < x - 1) stretches.push_back({x, x, topY, 0});
        Ink &ink = stretches.back();
        ink.toX = x, ink.topY = std::min(ink.topY, topY), ink.pixels += pixels;
    }
    const auto isStop = [&](const Ink &ink) {
        return ink.toX - ink.fromX <= 3 && ink.pixels <= 12 && ink.topY >= baselineY - 4;
    };
    const auto describe = [](const Ink &ink) {
        return QString("x %1-%2, %3 pixels from row %4").arg(ink.fromX).arg(ink.toX).arg(ink.pixels).arg(ink.topY);
    };
    if (stretches.size() < 3) failWith(QString("the row has %1 stretches of ink").arg(stretches.size()));
    if (!isStop(stretches.front()) || isStop(stretches.back()))
        failWith("the full stop is not at the row's left end: its leftmost ink " + describe(stretches.front()) +
                 ", its rightmost " + describe(stretches.back()));
    std::printf("the full stop at %s\n", qPrintable(describe(stretches.front())));
    return 0;
}

// Two lines whose first row ends at the pane's wrap width, give or take a
// fraction of a pixel: in the first its last word just fits, in the second
// the word after it just does not. A width a pixel off breaks them elsewhere.
void writeWrapProbes(Pane &pane, const QString &path)
{
    AdvanceCache &advances = *pane.p.advances;
    const double widthPx = pane.area.width() - 2 * Pane::MarginPx;
    const std::string alphabet = "ilftrjI.,;:!1aeoxmwW";
    const auto widthOf = [&](const std::string &text) {
        double px = 0;
        for (const char c : text) px += advances.advancePx(char32_t(c));
        return px;
    };
    std::string prefix;
    while (widthOf(prefix + "wrapping ") < widthPx - 40) prefix += "wrapping ";
    while (widthOf(prefix + "a ") < widthPx - 25) prefix += "a ";
    std::string probes;
    for (const double targetPx : {widthPx - 0.5, widthPx + 0.5}) {
        // The last word, of up to four characters, ending nearest the target.
        std::string best;
        double bestMissPx = HUGE_VAL;
        std::string word;
        const double prefixPx = widthOf(prefix);
        const std::function<void()> tryWords = [&] {
            const double missPx = std::fabs(prefixPx + widthOf(word) - targetPx);
            if (!word.empty() && missPx < bestMissPx) bestMissPx = missPx, best = word;
            if (word.size() == 4) return;
            for (const char c : alphabet) {
                word.push_back(c);
                tryWords();
                word.pop_back();
            }
        };
        tryWords();
        const std::string line = prefix + best + " and the words after it";
        LineMeasure measure(*pane.p.classifier, line);
        const size_t fitting = prefix.size() + best.size() + 1;
        const bool fits = targetPx < widthPx;
        const auto secondRow = [&](double px) { return WrapLine(measure, px).at(1); };
        if (secondRow(widthPx) != (fits ? fitting : prefix.size()) ||
            secondRow(fits ? widthPx - 1 : widthPx + 1) != (fits ? prefix.size() : fitting))
            failWith(QString("no line ends within half a pixel of %1 px").arg(widthPx));
        probes += line + "\n";
    }
    writeFile(path, probes);
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList args = application.arguments().mid(1);
    const QString command = args.value(0);
    const auto screenAt = [&](int i) {
        QImage image(args.value(i));
        if (image.isNull()) failWith("cannot read the screenshot " + args.value(i));
        return image.convertToFormat(QImage::Format_RGB32);
    };
    const auto number = [&](int i) { return args.value(i).toInt(); };
    if (command == "corpus" && args.size() == 2) {
        std::string halves[2];
        for (size_t i = 0; i < ScriptCorpus.size(); ++i)
            halves[2 * i / ScriptCorpus.size()] += std::string(ScriptCorpus[i].utf8) + "\n";
        writeFile(args[1] + "/left.txt", halves[0]);
        writeFile(args[1] + "/right.txt", halves[1]);
        return 0;
    }
    if (command == "longline" && args.size() == 2) {
        writeFile(args[1], numberedWords(0, (size_t(20) << 20) / WordBytes + 1));
        return 0;
    }
    if (command == "viewport" && args.size() == 4) {
        const QRect area = viewportAt(screenAt(1), {number(2), number(3)});
        std::printf("%dx%d+%d+%d\n", area.width(), area.height(), area.left(), area.top());
        return 0;
    }
    if (command == "probes" && args.size() == 3) {
        Pane pane(args[1]);
        writeWrapProbes(pane, args[2]);
        return 0;
    }
    if (command == "text" && args.size() == 6) {
        Pane pane(args[2]);
        return checkText(screenAt(1), pane, readFile(args[3]), args[4] == "wrap", args[5]);
    }
    if (command == "caret" && args.size() == 7) {
        Pane pane(args[3]);
        return checkCaret(screenAt(1), screenAt(2), pane, lineOf(args[4], number(5)), number(5), number(6));
    }
    if (command == "selection" && args.size() == 8) {
        Pane pane(args[2]);
        return checkSelection(screenAt(1), pane, lineOf(args[3], number(4)), number(4), number(5), number(6), args[7]);
    }
    if (command == "stopleft" && args.size() == 3) {
        Pane pane(args[2]);
        return checkStopAtLeft(screenAt(1), pane);
    }
    if (command == "long" && args.size() >= 5) {
        Pane pane(args[2]);
        return checkLong(screenAt(1), pane, args.mid(4), args[3]);
    }
    std::fprintf(stderr, "usage: see the opening of screen_reference.cpp\n");
    return 2;
}
