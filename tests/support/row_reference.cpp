/*
 * Draws rows of text with QTextLayout as a reference for the row painter's output, and measures
 * how well two images' ink agrees. Painting builds the advance cache first, hands it to the
 * classifier and the row painter, then sizes rows from the measured font. ReferenceRow cuts one
 * row's bytes at tabs and boxes and lays out each text stretch on its own. It places stretches and
 * boxes at the LineMeasure's x, relative to the row's start, and mirrors them in the row's width
 * when the line reads right to left. draw, caretXPx and the column lists read those stored
 * positions, while UnmatchedInk and InkIn count the pixels a caller's ink predicate accepts.
 */
#include "row_reference.h"

#include "utf16_of.h"
#include "utf8_decode.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <tuple>

using namespace std::literals;

namespace {

// A tab or a box: what the rows draw by rules of their own, not as text.
bool isTabOrBox(const DecodedChar &d)
{
    // Bad bytes, tabs, any Unicode Other_Control code point (NUL and DEL among them), and the
    // Unicode line and paragraph separators are kept out of the QTextLayout stretches.
    return d.bad || d.codePoint == '\t' || QChar::category(d.codePoint) == QChar::Other_Control ||
           d.codePoint == 0x2028 || d.codePoint == 0x2029;
}

QFont fontOf(const QString &family, int pixelSize, bool italic)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setItalic(italic);
    return font;
}

}  // namespace

// Members are built in declaration order, so advances exists before classifier and painter are
// given a reference to it; the struct's field order must keep advances first.
Painting::Painting(const QFont &font, const RowStyle &colours)
    : advances(std::make_unique<AdvanceCache>(font)), classifier(std::make_unique<RunClassifier>(*advances)),
      painter(std::make_unique<RowPainter>(*advances)), style(colours)
{
    // The height is rounded up and kept at least 1 px (15.2 gives 16), and the ascent is rounded
    // up so the baseline lands on a whole pixel.
    const QFontMetricsF metrics(advances->measuredFont());
    style.rowHeightPx = std::max(1, int(std::ceil(metrics.height())));
    style.ascentPx = int(std::ceil(metrics.ascent()));
}

Painting::Painting(const QString &family, int pixelSize, bool italic, const RowStyle &colours)
    : Painting(fontOf(family, pixelSize, italic), colours)
{}

ReferenceRow::ReferenceRow(Painting &p, LineMeasure &measure, RowBytes row, double originXPx, bool pieceOfRow)
    : style_(p.style), originXPx_(originXPx)
{
    const std::string_view line = measure.line();
    // Every stored x is relative to the measure's x of the row's first byte, so a row wrapped out
    // of a longer line still starts at 0.
    const double rowXPx = measure.xAtPx(row.beginBytes);
    // The paragraph's direction as Qt finds it for automatic direction.
    {
        // Only the direction is wanted; the offsets Utf16Of fills are dropped with this scope.
        std::vector<size_t> offsets;
        rightToLeft_ = Utf16Of(line, offsets).isRightToLeft();
    }
    size_t textBegin = row.beginBytes;
    const auto endText = [&](size_t end) {
        // No stretch is made for empty text, such as between two adjacent tabs or before a tab
        // that starts the row.
        if (end == textBegin) return;
        // Held by pointer so the vector can grow without moving a QTextLayout, which Qt does not
        // let be copied.
        auto s = std::make_unique<Stretch>();
        s->beginBytes = textBegin;
        s->endBytes = end;
        s->xPx = measure.xAtPx(textBegin) - rowXPx;
        // offsets ties the stretch's UTF-16 units back to its bytes; utf16At reads it to turn
        // selections and carets into layout positions.
        s->layout.setText(Utf16Of(line.substr(textBegin, end - textBegin), s->offsets));
        s->layout.setFont(p.advances->shapedFont());
        QTextOption option;
        // Each stretch takes the whole line's direction instead of finding its own, so a neutral
        // stretch between tabs is laid out as its line is.
        option.setTextDirection(rightToLeft_ ? Qt::RightToLeft : Qt::LeftToRight);
        option.setWrapMode(QTextOption::NoWrap);
        s->layout.setTextOption(option);
        // Exactly one unwrapped line is created, so lineAt(0) is valid in draw and caretXPx.
        s->layout.beginLayout();
        s->layout.createLine();
        s->layout.endLayout();
        stretches_.push_back(std::move(s));
    };
    for (size_t at = row.beginBytes; at < row.endBytes;) {
        const DecodedChar d = DecodeUtf8(line.data() + at, line.size() - at);
        if (isTabOrBox(d)) {
            endText(at);
            // Tab and box extents come from the measure, not from QTextLayout, in the same
            // row-relative x as the stretches.
            special_.push_back(
                {at, at + d.lengthBytes, measure.xAtPx(at) - rowXPx, measure.xAtPx(at + d.lengthBytes) - rowXPx});
            textBegin = at + d.lengthBytes;
        }
        at += d.lengthBytes;
    }
    endText(row.endBytes);
    endPx_ = measure.xAtPx(row.endBytes) - rowXPx;
    endBytes_ = row.endBytes;
    if (!rightToLeft_) return;
    // Right to left, the row is mirrored in its width, the spaces that end a
    // row wrapped hanging past its left edge.
    size_t textEnd = row.endBytes;
    // Only a whole wrapped row that ends before its line's end drops trailing spaces from the
    // mirroring width: for the line "abc def" and the row bytes 0..4, the last non-space is at 2,
    // so textEnd becomes 3 and the space lands left of 0.
    if (textEnd < line.size() && !pieceOfRow) {
        const size_t lastNotSpace = line.substr(0, textEnd).find_last_not_of(' ');
        // No non-space before the row's end gives 0; otherwise the end is kept at least at the
        // row's begin, so a row of spaces only has no width.
        textEnd = lastNotSpace == std::string_view::npos ? 0 : std::max(row.beginBytes, lastNotSpace + 1);
    }
    const double widthPx = measure.xAtPx(textEnd) - rowXPx;
    // With width 100 and a stretch ending at x 30, the stretch is drawn from 70.
    for (auto &s : stretches_) s->xPx = widthPx - (measure.xAtPx(s->endBytes) - rowXPx);
    // Edges swap as they mirror, so beginPx stays the smaller: 10..20 in width 100 becomes 80..90.
    for (Special &s : special_) std::tie(s.beginPx, s.endPx) = std::pair(widthPx - s.endPx, widthPx - s.beginPx);
}

void ReferenceRow::draw(QPainter &painter, const RowSelection &selection) const
{
    painter.setPen(style_.text);
    for (const Special &s : special_) {
        // Tabs and boxes get only the selection background; a range overlaps the selection when
        // each starts before the other ends.
        if (s.beginBytes < selection.endBytes && s.endBytes > selection.beginBytes)
            painter.fillRect(QRectF(originXPx_ + s.beginPx, 0, s.endPx - s.beginPx, style_.rowHeightPx),
                             style_.selectionBack);
    }
    for (const auto &s : stretches_) {
        QList<QTextLayout::FormatRange> ranges;
        // The selection is clipped to this stretch's bytes, then turned into UTF-16 positions in
        // the stretch's own layout.
        const size_t from = std::max(selection.beginBytes, s->beginBytes);
        const size_t to = std::min(selection.endBytes, s->endBytes);
        if (from < to) {
            QTextLayout::FormatRange range;
            range.start = utf16At(*s, from);
            range.length = utf16At(*s, to) - range.start;
            range.format.setBackground(style_.selectionBack);
            range.format.setForeground(style_.selectionText);
            ranges.push_back(range);
        }
        const QTextLine line = s->layout.lineAt(0);
        // Lifting by the row ascent minus the line's own ascent puts every stretch's baseline on
        // the same row baseline, even where the stretch's ascent differs.
        s->layout.draw(&painter, QPointF(originXPx_ + s->xPx, style_.ascentPx - line.ascent()), ranges);
    }
}

double ReferenceRow::caretXPx(size_t bytes) const
{
    // A caret right after a tab or box takes its trailing edge before stretches are consulted, so
    // it wins over a stretch starting at the same byte.
    for (const Special &s : special_) {
        if (s.endBytes == bytes) return rightToLeft_ ? s.beginPx : s.endPx;
    }
    for (const auto &s : stretches_) {
        // A stretch owns its end byte only at the row's end; elsewhere that byte begins a tab or
        // box, handled below.
        if (bytes >= s->beginBytes && (bytes < s->endBytes || (bytes == s->endBytes && bytes == endBytes_)))
            return s->xPx + s->layout.lineAt(0).cursorToX(utf16At(*s, bytes));
    }
    for (const Special &s : special_) {
        if (s.beginBytes == bytes) return rightToLeft_ ? s.endPx : s.beginPx;
    }
    // Any byte not matched above, such as an empty row's begin, gets the row's end: 0 right to
    // left, endPx_ left to right.
    return rightToLeft_ ? 0 : endPx_;
}

std::vector<std::pair<int, int>> ReferenceRow::specialColumns() const
{
    std::vector<std::pair<int, int>> columns;
    for (const Special &s : special_)
        columns.push_back({int(std::floor(originXPx_ + s.beginPx)), int(std::ceil(originXPx_ + s.endPx))});
    return columns;
}

std::vector<std::pair<int, int>> ReferenceRow::boxColumns(std::string_view line) const
{
    std::vector<std::pair<int, int>> columns;
    for (const Special &s : special_) {
        // line must be the line the row was built from, as the extents are looked up by their byte
        // offsets in it.
        if (line[s.beginBytes] != '\t')
            columns.push_back({int(std::floor(originXPx_ + s.beginPx)), int(std::ceil(originXPx_ + s.endPx))});
    }
    return columns;
}

int ReferenceRow::utf16At(const Stretch &s, size_t bytes)
{
    // Reading offsets as sorted byte offsets within the stretch, lower_bound gives the first
    // UTF-16 unit at or past the byte.
    return int(std::lower_bound(s.offsets.begin(), s.offsets.end(), bytes - s.beginBytes) - s.offsets.begin());
}

double UnmatchedInk(const QImage &a, const QImage &b, bool (*ink)(QRgb),
                    const std::vector<std::pair<int, int>> &ignored)
{
    // Each ink pixel of a outside the ignored half-open columns counts toward total; it is matched
    // when b has ink at it or at any of its eight neighbours within b.
    int total = 0, unmatched = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (!ink(a.pixel(x, y))) continue;
            bool skip = false;
            for (const auto &[from, to] : ignored) skip = skip || (x >= from && x < to);
            if (skip) continue;
            ++total;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy) {
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    const int u = x + dx, v = y + dy;
                    found = u >= 0 && v >= 0 && u < b.width() && v < b.height() && ink(b.pixel(u, v));
                }
            }
            unmatched += !found;
        }
    }
    // No counted ink gives 0 instead of a division by zero; only a's ink is checked, so the share
    // is one-sided.
    return total ? double(unmatched) / total : 0;
}

int InkIn(const QImage &image, int fromX, int toX, bool (*ink)(QRgb))
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        // The column range is clipped to the image, so bounds outside it count nothing.
        for (int x = std::max(0, fromX); x < std::min(toX, image.width()); ++x) count += ink(image.pixel(x, y));
    }
    return count;
}

// The NUL case uses an sv literal so its NUL bytes stay in the string_view, where a C string would
// stop at the first one. The combining-marks line is split where a hex escape would otherwise
// swallow the letter after it.
const std::vector<TextCase> ScriptCorpus = {
    {"Latin", "DejaVu Sans", 13, false, "The quick brown dog jumps over a lazy cat, 0123456789 (really) [sure] {yes}"},
    {"Latin italic", "DejaVu Serif", 15, true, "Quick brown dogs jump over lazy cats; Ærøskøbing façade"},
    {"Cyrillic", "DejaVu Sans", 13, false, "Съешь же ещё этих мягких французских булок да выпей чаю"},
    {"Greek", "DejaVu Sans", 13, false, "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία και άλλα πολλά"},
    {"CJK", "WenQuanYi Micro Hei", 14, false, "我能吞下玻璃而不伤身体 私はガラスを食べられます"},
    {"CJK, italic made by slanting", "WenQuanYi Micro Hei", 14, true, "我能吞下玻璃 Latin too"},
    {"tabs", "DejaVu Sans", 13, false, "key\tvalue\t\tend of\tline"},
    {"combining marks", "DejaVu Sans", 13, false,
     "cafe\xCC\x81 n\xCC\x83o Z\xCC\xB5"
     "a\xCC\xB7l\xCC\xB8g\xCC\xB6o and more"},
    {"Devanagari in a font without it", "DejaVu Sans", 13, false, "  नमस्ते दुनिया, 42 (श्री) काँच हूँ end"},
    {"Arabic", "DejaVu Sans", 13, false, "أنا قادر على أكل الزجاج و هذا لا يؤلمني"},
    {"Hebrew", "DejaVu Sans", 13, false, "אני יכול לאכול זכוכית וזה לא מזיק לי"},
    {"Hebrew ending in a full stop", "DejaVu Sans", 13, false, "שלום עולם גדול."},
    {"Arabic ending in a full stop", "DejaVu Sans", 13, false, "مرحبا بالعالم."},
    {"Hebrew phrase in Latin", "DejaVu Sans", 13, false, "Hello שלום עולם גדול ויפה world, and more"},
    {"Hebrew between tabs", "DejaVu Sans", 13, false, "id\tשלום עולם 12 גדול\tend\tאבג"},
    {"Arabic around a bad byte", "DejaVu Sans", 13, false, "مرحبا \xFF بالعالم ok"},
    {"Devanagari conjuncts", "Lohit Devanagari", 15, false, "क्षत्रिय श्री द्वार मैं काँच खा सकता हूँ"},
    {"Thai", "Loma", 16, false, "ฉันกินกระจกได้ แต่มันไม่ทำให้ฉันเจ็บ"},
    {"emoji", "DejaVu Sans", 13, false, "thumbs 👍🏽 family 👨‍👩‍👧 heart ❤️ end"},
    {"a long Devanagari word", "Lohit Devanagari", 15, false, "क्षत्रियक्षत्रियश्रीद्वारक्षत्रियक्षत्रियश्रीद्वार"},
    {"a long Hebrew word", "DejaVu Sans", 13, false, "אבגדהוזחטיכלמנסעפצקרשתאבגדהוזחטיכלמנסעפצקרשת"},
    {"invalid bytes", "DejaVu Sans", 13, false, "bad \xFF\xFE bytes \xC3( cut \xE2\x82 and \x01\x7F ctrl"},
    {"NUL", "DejaVu Sans", 13, false, "a NUL \0 between words \0\0 two"sv},
    {"Latin inside Hebrew", "DejaVu Sans", 13, false, "שלום hello world 42 עולם, ok."},
    {"no strong character", "DejaVu Sans", 13, false, "123 456. (789) - 10%"},
    {"Hebrew with tabs", "DejaVu Sans", 13, false, "שלום\tabc עולם.\t12 ok"},
};
