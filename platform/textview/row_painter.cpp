/*
 * Walks one row of a line in measured x, starting from the chunk of a clip edge or position. It
 * turns the row's steps into spans: fast glyphs, tabs, boxes, and shaped runs or whole stretches
 * to be laid out. paint, caretXPx and positionAtPx each convert their x through placingOf, which
 * mirrors a right-to-left row, pick a byte anchor, call collect and act on the spans it returns.
 * Stretches that need a QTextLayout go through laidOut, a least-recently-used cache keyed by
 * direction and bytes. Each cached layout also keeps its UTF-16 to byte offsets, its grapheme
 * boundaries and, once a click needs them, its caret x positions. Every collect sets walkedBytes_,
 * so it reports the latest walk, including one made inside positionAtPx's call to caretXPx.
 */
#include "row_painter.h"

#include "graphemes.h"
#include "utf16_of.h"
#include "utf8_decode.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Whether the bytes hold a character that can turn text right to left.
bool holdsRightToLeft(std::string_view bytes)
{
    // Bad bytes are stepped over by the decoder's length and ignored; FSI counts too, since its
    // direction is that of the first strong character after it.
    for (size_t at = 0; at < bytes.size();) {
        const DecodedChar d = DecodeUtf8(bytes.data() + at, bytes.size() - at);
        at += d.lengthBytes;
        if (d.bad) continue;
        switch (QChar::direction(d.codePoint)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
        case QChar::DirFSI: return true;
        default: break;
        }
    }
    return false;
}

// Half-open ranges: a span [3, 5) and a selection [5, 8) do not overlap, since 5 > 5 fails.
bool overlaps(size_t beginBytes, size_t endBytes, const RowSelection &selection)
{
    return beginBytes < selection.endBytes && endBytes > selection.beginBytes;
}

}  // namespace

DecorationLines::DecorationLines(const QFont &measuredFont)
{
    const QFontMetricsF metrics(measuredFont);
    underlinePx = metrics.underlinePos();
    strikeOutPx = metrics.strikeOutPos();
    lineWidthPx = metrics.lineWidth();
}

// The index of the first UTF-16 unit whose byte offset is at or past `bytes`. With offsets [0, 1,
// 3] for "a" and a two-byte character, 3 gives 2 (the end), and so does 2, which is inside the
// character.
int RowPainter::Laid::utf16At(size_t bytes) const
{
    return int(std::lower_bound(offsetsBytes.begin(), offsetsBytes.end(), bytes) - offsetsBytes.begin());
}

RowPainter::RowPainter(AdvanceCache &advances) : advances_(advances), lines_(advances.measuredFont()) {}

RowPainter::Placing RowPainter::placingOf(LineMeasure &measure, RowBytes row)
{
    // Not mirrored, the width is unused. Mirrored, it is the measured x from the row's begin to
    // its end, or to its hanging spaces on a row that is not the line's last: a row [0, 10) whose
    // bytes 8 and 9 are spaces is measured to byte 8.
    if (!row.rightToLeft) return {false, 0};
    // The spaces a row wrapped at hang past its left edge, as QTextLayout
    // hangs them past the edge a line is aligned to.
    size_t endBytes = row.endBytes;
    if (endBytes < measure.lengthBytes()) endBytes = HangingSpacesStart(measure.line(), row);
    return {true, measure.xAtPx(endBytes) - measure.xAtPx(row.beginBytes)};
}

size_t HangingSpacesStart(std::string_view line, RowBytes row)
{
    // Only ' ' is backed over, not tabs; a row of nothing but spaces gives its begin.
    size_t endBytes = row.endBytes;
    while (endBytes > row.beginBytes && line[endBytes - 1] == ' ') --endBytes;
    return endBytes;
}

RowPainter::Laid &RowPainter::laidOut(std::string_view bytes, bool rightToLeft)
{
    // Keyed by the direction and the bytes.
    std::string key;
    key.reserve(bytes.size() + 1);
    // The direction byte keeps a left-to-right and a right-to-left layout of the same bytes apart.
    key.push_back(rightToLeft ? 'R' : 'L');
    key.append(bytes);
    const auto found = cacheIndex_.find(key);
    if (found != cacheIndex_.end()) {
        // A hit moves to the back of the list, the most recently used end; splice moves no node,
        // so the string_view keys into the list's strings stay valid.
        cache_.splice(cache_.end(), cache_, found->second);
        return *found->second->second;
    }
    auto laid = std::make_unique<Laid>();
    const QString text = Utf16Of(bytes, laid->offsetsBytes);
    laid->layout.setText(text);
    laid->layout.setFont(advances_.shapedFont());
    QTextOption option;
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::NoWrap);
    laid->layout.setTextOption(option);
    laid->layout.setCacheEnabled(true);
    laid->layout.beginLayout();
    laid->layout.createLine();
    laid->layout.endLayout();
    // graphemes starts with 0, so index i of graphemes and of caretsPx are the same boundary.
    laid->graphemes.push_back(0);
    for (const qsizetype at : GraphemeBoundariesOf(text)) laid->graphemes.push_back(at);

    cache_.emplace_back(std::move(key), std::move(laid));
    // The index is keyed by a view of the string held in the list node, so it must view
    // cache_.back().first after the key was moved there, not `key`.
    cacheIndex_.emplace(std::string_view(cache_.back().first), std::prev(cache_.end()));
    // Over CachedLayouts, the least recently used is dropped: its index entry first, while the
    // viewed string still lives, then the node.
    if (cache_.size() > CachedLayouts) {
        cacheIndex_.erase(std::string_view(cache_.front().first));
        cache_.pop_front();
    }
    return *cache_.back().second;
}

// The spans of the row that reach into [leftPx, rightPx], walking from the
// start of the chunk before `anchorBytes` to the end of the stretch that
// passes `rightPx`: a stretch laid out for its direction is found whole, so
// that it is the same whatever the clip.
RowPainter::Collected RowPainter::collect(LineMeasure &measure, RowBytes row, size_t anchorBytes, double leftPx,
                                          double rightPx)
{
    Collected c;
    const double rowXPx = measure.xAtPx(row.beginBytes);
    const std::string_view line = measure.line();
    // A position at a chunk's end walks from that chunk. With ChunkBytes 8192, anchor 8192 becomes
    // 8191 and the walk starts at 0, while anchor 10000 starts at 8192; the start is never before
    // the row's begin.
    anchorBytes = std::clamp(anchorBytes, row.beginBytes, row.endBytes);
    if (anchorBytes > row.beginBytes) --anchorBytes;  // a position at a chunk's end belongs to it too
    const size_t startBytes = std::max(row.beginBytes, anchorBytes / ChunkBytes * ChunkBytes);
    LineWalker walker = measure.walkerAt(startBytes);
    // walkedFrom is where the walker actually stands; the first stretch and the walked-bytes count
    // start from it.
    const size_t walkedFrom = walker.cursor().bytes;
    // The next multiple of ChunkBytes after the start, where a stretch gets cut.
    size_t gridBytes = (startBytes / ChunkBytes + 1) * ChunkBytes;

    // Inclusive at both edges, so a span touching the clip is kept.
    const auto visible = [&](double beginPx, double endPx) { return endPx >= leftPx && beginPx <= rightPx; };
    struct Stretch {
        size_t beginBytes;
        double beginPx;
        bool whole;
        bool afterSeparator;
        size_t firstSpan;
    } stretch{};
    // Right to left, every stretch is laid out whole.
    const auto startStretch = [&](size_t bytes, double px, bool afterSeparator) {
        stretch = {bytes, px, row.rightToLeft, afterSeparator, c.spans.size()};
    };
    // Ends the stretch; answers whether the walk is done.
    const auto endStretch = [&](size_t bytes, double px) {
        // A whole stretch drops the spans its steps added and, if visible, puts one Layout span
        // over its bytes in their place; an empty stretch adds nothing. A stretch that is not
        // whole keeps its step spans.
        if (stretch.whole && bytes > stretch.beginBytes) {
            c.spans.resize(stretch.firstSpan);
            if (visible(stretch.beginPx, px))
                c.spans.push_back({SpanKind::Layout, stretch.beginBytes, bytes, stretch.beginPx, px, 0, true,
                                   stretch.afterSeparator});
        }
        // Done only once past both the right edge and the anchor, so the stretch that passes
        // rightPx is collected whole.
        return px > rightPx && bytes > anchorBytes;
    };
    // A stretch starting at the row's begin is at x 0; one starting mid-row takes the walker's x.
    const size_t firstBytes = std::max(row.beginBytes, walkedFrom);
    // A walk from a chunk of a long line may begin just after a tab.
    startStretch(firstBytes, firstBytes == row.beginBytes ? 0 : walker.cursor().px - rowXPx,
                 firstBytes > row.beginBytes && line[firstBytes - 1] == '\t');

    LineStep step;
    bool done = false;
    // The walk also ends when the walker has no step left (peek fails).
    while (!done && walker.cursor().bytes < row.endBytes) {
        const double atPx = walker.cursor().px - rowXPx;
        const size_t limitBytes = std::min(gridBytes, row.endBytes);
        // Off either edge the walker skips ahead with takeAscii, limited by the next grid point
        // and the row's end.
        if (atPx < leftPx) walker.takeAscii(limitBytes, rowXPx + leftPx);
        else if (atPx > rightPx) walker.takeAscii(limitBytes, HUGE_VAL);
        if (walker.cursor().bytes >= row.endBytes || !walker.peek(step)) break;
        // A step crossing the grid cuts the stretch at the step boundary before it. For example,
        // step [8190, 8200) with grid 8192 ends the stretch at 8190 and moves the grid to 16384.
        // There is no cut when the stretch has just begun there.
        if (step.endBytes > gridBytes) {
            const size_t bytes = std::max(walker.cursor().bytes, row.beginBytes);
            if (bytes > stretch.beginBytes) {
                const double px = walker.cursor().px - rowXPx;
                if (endStretch(bytes, px)) {
                    done = true;
                    break;
                }
                startStretch(bytes, px, false);
            }
            while (step.endBytes > gridBytes) gridBytes += ChunkBytes;
        }
        // A step may straddle the row's edges: its bytes are clamped, and xOf uses the step's own
        // x where an end is the step's and measures any other end.
        const size_t beginBytes = std::max(step.beginBytes, row.beginBytes);
        const size_t endBytes = std::min(step.endBytes, row.endBytes);
        const auto xOf = [&](size_t bytes) {
            return (bytes == step.beginBytes ? step.beginPx
                    : bytes == step.endBytes ? step.endPx
                                             : measure.xAtPx(bytes)) -
                   rowXPx;
        };
        const double beginPx = xOf(beginBytes), endPx = xOf(endBytes);
        switch (step.kind) {
        case RunKind::Tab:
        case RunKind::Box:
            // A tab or box ends the stretch at its begin, and the next stretch starts after it,
            // marked afterSeparator for caret placement. On done, `break` leaves only the switch;
            // the skipped take then ends the loop.
            if (endStretch(beginBytes, beginPx)) {
                done = true;
                break;
            }
            if (visible(beginPx, endPx))
                c.spans.push_back(
                    {step.kind == RunKind::Tab ? SpanKind::Tab : SpanKind::Box, beginBytes, endBytes, beginPx, endPx});
            startStretch(endBytes, endPx, true);
            break;
        case RunKind::Fast:
            if (visible(beginPx, endPx)) {
                // The glyph is looked up from the code point at the step's begin.
                const DecodedChar d = DecodeUtf8(line.data() + beginBytes, line.size() - beginBytes);
                c.spans.push_back(
                    {SpanKind::Fast, beginBytes, endBytes, beginPx, endPx, advances_.glyph(d.codePoint).index});
            }
            break;
        case RunKind::Shaped:
            // Left to right, a stretch turns whole once one of its shaped runs holds a
            // right-to-left character; its step spans so far are replaced when it ends.
            if (!stretch.whole) stretch.whole = holdsRightToLeft(line.substr(beginBytes, endBytes - beginBytes));
            if (visible(beginPx, endPx)) c.spans.push_back({SpanKind::Layout, beginBytes, endBytes, beginPx, endPx});
            break;
        }
        if (!done) walker.take(step);
    }
    if (!done) {
        // The walk reached the row's end: a step running past it gives the end's x from the
        // measure, otherwise the walker's. endPx stays empty when the walk stopped at the right
        // edge.
        const size_t bytes = std::min(walker.cursor().bytes, row.endBytes);
        c.endPx = bytes == walker.cursor().bytes ? walker.cursor().px - rowXPx : measure.xAtPx(bytes) - rowXPx;
        endStretch(bytes, *c.endPx);
    }
    walkedBytes_ = walker.cursor().bytes - walkedFrom;
    return c;
}

void RowPainter::paint(QPainter &painter, LineMeasure &measure, RowBytes row, QPointF origin, const RowStyle &style,
                       const RowSelection &selection, double clipLeftPx, double clipRightPx)
{
    const double marginPx = 2 * style.rowHeightPx;  // for ink that reaches past its advance
    const double rowXPx = measure.xAtPx(row.beginBytes);
    const Placing placing = placingOf(measure, row);
    // The clip in measured x.
    const double fromPx = placing.px(placing.mirrored ? clipRightPx + marginPx : clipLeftPx - marginPx);
    const double toPx = placing.px(placing.mirrored ? clipLeftPx - marginPx : clipRightPx + marginPx);
    // The walk starts at the chunk of the boundary nearest the clip's measured left edge.
    const size_t anchorBytes = measure.boundaryNearestPx(rowXPx + fromPx, row.beginBytes);
    const Collected c = collect(measure, row, anchorBytes, fromPx, toPx);
    const std::string_view line = measure.line();
    const double top = origin.y(), baseline = origin.y() + style.ascentPx;
    const QRectF clip(origin.x() + clipLeftPx, top, clipRightPx - clipLeftPx, style.rowHeightPx);

    painter.save();
    // Every state change below, the clip and the antialiasing hint included, is undone by restore
    // at the end.
    painter.setClipRect(clip, Qt::IntersectClip);

    // The selection's background under what is not laid out, in one rectangle
    // for each stretch of it, over every pixel it touches: so it meets the
    // selection QTextLayout draws beside it, as in QPlainTextEdit.
    double selectedFromPx = 0, selectedToPx = -1;
    const auto fillSelected = [&] {
        // selectedToPx starts below selectedFromPx, so the first span opens a range and nothing is
        // filled before it.
        if (selectedToPx <= selectedFromPx) return;
        QRectF selected(origin.x() + selectedFromPx, top, selectedToPx - selectedFromPx, style.rowHeightPx);
        painter.fillRect(selected.toAlignedRect(), style.selectionBack);
    };
    for (const Span &span : c.spans) {
        if (span.kind == SpanKind::Layout || !overlaps(span.beginBytes, span.endBytes, selection)) continue;
        const double leftPx = placing.leftPx(span), rightPx = placing.rightPx(span);
        // A span more than 0.01 px from the current range flushes it and opens a new one; spans
        // that touch merge into one rectangle.
        if (leftPx > selectedToPx + 0.01 || rightPx < selectedFromPx - 0.01) {
            fillSelected();
            selectedFromPx = leftPx, selectedToPx = rightPx;
        }
        selectedFromPx = std::min(selectedFromPx, leftPx), selectedToPx = std::max(selectedToPx, rightPx);
    }
    fillSelected();
    // Past the clip when the walk stopped before it.
    const std::optional<double> endPx = placing.mirrored ? std::optional(placing.widthPx) : c.endPx;
    const double rowEndPx = endPx ? *endPx : HUGE_VAL;
    // Drawn only on the line's last row, and only with the selection covering the row's end.
    if (endPx && selection.pastEnd && row.endBytes == measure.lengthBytes() && selection.beginBytes <= row.endBytes &&
        selection.endBytes >= row.endBytes)
        painter.fillRect(QRectF(origin.x() + rowEndPx, top, advances_.spaceAdvancePx(), style.rowHeightPx),
                         style.selectionBack);

    // Fast characters: one glyph run for each colour.
    QVector<quint32> glyphs[2];
    QVector<QPointF> positions[2];
    for (const Span &span : c.spans) {
        if (span.kind != SpanKind::Fast) continue;
        // Index 0 holds unselected glyphs and 1 selected ones; positions are absolute, so the runs
        // are drawn at (0, 0).
        const int selected = overlaps(span.beginBytes, span.endBytes, selection);
        glyphs[selected].push_back(span.glyph);
        positions[selected].push_back(QPointF(origin.x() + placing.leftPx(span), baseline));
    }
    for (const int selected : {0, 1}) {
        if (glyphs[selected].isEmpty()) continue;
        QGlyphRun run;
        run.setRawFont(advances_.rawFont());
        run.setGlyphIndexes(glyphs[selected]);
        run.setPositions(positions[selected]);
        painter.setPen(selected ? style.selectionText : style.text);
        painter.drawGlyphRun(QPointF(0, 0), run);
    }

    // Boxes: an outline with a pixel of room either side, in whole pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const Span &span : c.spans) {
        if (span.kind != SpanKind::Box) continue;
        painter.setPen(overlaps(span.beginBytes, span.endBytes, selection) ? style.selectionText : style.text);
        // With a one-pixel pen, QRect(left, top, width, h) covers width + 1 pixels, so a 10 px box
        // at x 100 spans pixels 101 to 108, with a pixel clear either side. The top sits a fifth
        // of the ascent down (at least 1), and the bottom a pixel above the baseline.
        const int left = int(std::floor(origin.x() + placing.leftPx(span))) + 1;
        const int width = int(std::lround(span.endPx - span.beginPx)) - 3;
        const int boxTop = int(std::floor(top)) + std::max(1, style.ascentPx / 5);
        painter.drawRect(QRect(left, boxTop, std::max(width, 1), int(std::floor(baseline)) - boxTop - 1));
    }

    // Shaped runs, and stretches laid out for their direction.
    painter.setPen(style.text);
    for (const Span &span : c.spans) {
        if (span.kind != SpanKind::Layout) continue;
        const Laid &laid = laidOut(line.substr(span.beginBytes, span.endBytes - span.beginBytes), row.rightToLeft);
        const QTextLine textLine = laid.layout.lineAt(0);
        QList<QTextLayout::FormatRange> selections;
        if (overlaps(span.beginBytes, span.endBytes, selection)) {
            QTextLayout::FormatRange range;
            // The selection is clipped to the span and turned into UTF-16 offsets within the
            // span's layout.
            range.start = laid.utf16At(std::max(selection.beginBytes, span.beginBytes) - span.beginBytes);
            range.length = laid.utf16At(std::min(selection.endBytes, span.endBytes) - span.beginBytes) - range.start;
            range.format.setBackground(style.selectionBack);
            range.format.setForeground(style.selectionText);
            selections.push_back(range);
        }
        // Placed so that the layout's baseline meets the row's.
        laid.layout.draw(&painter, QPointF(origin.x() + placing.leftPx(span), baseline - textLine.ascent()), selections,
                         clip);
    }

    // Lines across the whole row, tabs included.
    const double lineFromPx = std::max(0.0, clipLeftPx), lineToPx = std::min(rowEndPx, clipRightPx);
    if (lineToPx > lineFromPx) {
        const double thicknessPx = std::max(1.0, std::round(lines_.lineWidthPx));
        const auto drawLine = [&](double y) {
            painter.fillRect(QRectF(origin.x() + lineFromPx, y, lineToPx - lineFromPx, thicknessPx), style.text);
        };
        if (style.underline) drawLine(std::round(baseline + lines_.underlinePx));
        // The strikeout is centred on the font's strikeout position; both lines are at least a
        // pixel thick.
        if (style.strikeOut) drawLine(std::round(baseline - lines_.strikeOutPx - thicknessPx / 2));
    }
    painter.restore();
}

const RowPainter::Span *RowPainter::wholeSpanAtPx(const Collected &c, double px) const
{
    for (const Span &span : c.spans) {
        // The first whole span whose measured x range holds px, ends included.
        if (span.whole && span.beginPx <= px && px <= span.endPx) return &span;
    }
    return nullptr;
}

double RowPainter::caretXPx(LineMeasure &measure, RowBytes row, size_t bytes)
{
    bytes = std::clamp(bytes, row.beginBytes, row.endBytes);
    const double px = measure.xAtPx(bytes) - measure.xAtPx(row.beginBytes);
    const Placing placing = placingOf(measure, row);
    // Walked with a zero-width clip at the position's x, so collect returns the stretch around it.
    const Collected c = collect(measure, row, bytes, px, px);
    for (const Span &span : c.spans) {
        if (!span.whole || bytes < span.beginBytes || bytes > span.endBytes) continue;
        if (bytes == span.endBytes && bytes != row.endBytes) continue;  // the caret goes with what comes after
        if (bytes == span.beginBytes && span.afterSeparator) return placing.px(span.beginPx);
        const Laid &laid =
            laidOut(measure.line().substr(span.beginBytes, span.endBytes - span.beginBytes), row.rightToLeft);
        // Inside a whole stretch the layout's own caret x is used, offset by where the stretch is
        // drawn.
        return placing.leftPx(span) + laid.layout.lineAt(0).cursorToX(laid.utf16At(bytes - span.beginBytes));
    }
    // Outside any whole stretch, the measured x, mirrored if the row is.
    return placing.px(px);
}

size_t RowPainter::positionAtPx(LineMeasure &measure, RowBytes row, double px)
{
    const double rowXPx = measure.xAtPx(row.beginBytes);
    const Placing placing = placingOf(measure, row);
    // Mirrored, a click past either edge is clamped onto the row; left to right, one left of 0 is
    // the row's begin.
    if (placing.mirrored) px = std::clamp(px, 0.0, placing.widthPx);
    else if (px < 0) return row.beginBytes;
    const double measuredPx = placing.px(px);
    const size_t nearest =
        std::clamp(measure.boundaryNearestPx(rowXPx + measuredPx, row.beginBytes), row.beginBytes, row.endBytes);
    const Collected c = collect(measure, row, nearest, measuredPx, measuredPx);
    // Left to right, a click beyond the row's end, known only when the walk reached it, gives the
    // end.
    if (!placing.mirrored && c.endPx && px > *c.endPx) return row.endBytes;
    const Span *span = wholeSpanAtPx(c, measuredPx);
    // With no whole stretch there, the measure's nearest boundary is the answer.
    if (!span) return nearest;

    Laid &laid = laidOut(measure.line().substr(span->beginBytes, span->endBytes - span->beginBytes), row.rightToLeft);
    const QTextLine textLine = laid.layout.lineAt(0);
    // Caret positions are found once per cached layout, at its first click, one per grapheme
    // boundary.
    if (laid.caretsPx.empty()) {
        for (const qsizetype at : laid.graphemes) laid.caretsPx.push_back(textLine.cursorToX(int(at)));
    }
    const double insidePx = px - placing.leftPx(*span);
    // The carets at the stretch's ends stand where caretXPx puts them: at the
    // edge of a tab before it, and with what follows it.
    const size_t last = laid.caretsPx.size() - 1;
    const double beginCaretPx =
        span->afterSeparator ? placing.px(span->beginPx) - placing.leftPx(*span) : laid.caretsPx[0];
    // This calls caretXPx, which walks again and so resets lastWalkedBytes.
    const double endCaretPx = span->endBytes != row.endBytes
                                  ? caretXPx(measure, row, span->endBytes) - placing.leftPx(*span)
                                  : laid.caretsPx[last];
    const auto caretPx = [&](size_t i) {
        return i == 0 ? beginCaretPx : i == last ? endCaretPx : laid.caretsPx[i];
    };
    // The comparison is strict, so of two carets equally near, the earlier boundary wins.
    size_t closest = 0;
    for (size_t i = 1; i < laid.caretsPx.size(); ++i) {
        if (std::fabs(caretPx(i) - insidePx) < std::fabs(caretPx(closest) - insidePx)) closest = i;
    }
    // The grapheme's UTF-16 index maps back to bytes through offsetsBytes, relative to the
    // stretch's begin.
    return span->beginBytes + laid.offsetsBytes[size_t(laid.graphemes[closest])];
}
