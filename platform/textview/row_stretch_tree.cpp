/*
 * Keeps a text's lines as a treap of RowStretch nodes, where each node holds its subtree's summed
 * lines, rows and measured lines. A lookup by line or by row walks down through those sums and
 * adds up the stretch's first line and first row on the way. The unmeasured-line searches skip
 * subtrees that are fully measured. Replace builds the new stretches for the affected range first:
 * neighbours are copied and rejoined, estimated stretches are estimated again, and node room is
 * reserved. Only then does it split the treap, release the old middle and merge in the new nodes.
 */
#include "row_stretch_tree.h"

#include <algorithm>
#include <utility>

namespace {

// Marks "no unmeasured line" inside the recursive searches. The public wrappers turn it into
// Lines() or `end`.
constexpr size_t none = size_t(-1);

}  // namespace

void RowStretchTree::Node::Sum(const Node &left, const Node &right)
{
    lines = left.lines + stretch.Lines() + right.lines;
    rows = left.rows + stretch.Rows() + right.rows;
    // Only measured stretches add to measuredLines, so a subtree is fully measured exactly when
    // measuredLines equals lines.
    measuredLines = left.measuredLines + (stretch.IsMeasured() ? stretch.Lines() : 0) + right.measuredLines;
}

size_t RowStretchTree::HeldBytes() const
{
    size_t bytes = tree_.HeldBytes();
    for (const Node &node : tree_.Arena()) bytes += node.stretch.HeldBytes();
    return bytes;
}

template <class By> RowStretchTree::Found RowStretchTree::At(size_t key) const
{
    Found found;
    size_t start = 0;
    const NodeId id = tree_.Seek([&](const Node &node) {
        const Node &left = tree_[node.left];
        // For key 5, with 3 lines on the left and 4 in the node's own stretch: 5 >= 3, so start
        // becomes 3; then 5 < 7, so the key is here, and the result's firstLine is 3.
        if (key < start + By::Subtree(left)) return TreapStep::Left;
        start += By::Subtree(left);
        found.firstLine += left.lines;
        found.firstRow += left.rows;
        if (key < start + By::Own(node)) return TreapStep::Here;
        start += By::Own(node);
        found.firstLine += node.stretch.Lines();
        found.firstRow += node.stretch.Rows();
        return TreapStep::Right;
    });
    // A key at or past the total finds no node and yields a Found whose stretch is null.
    if (!id) return Found();
    found.stretch = &tree_[id].stretch;
    return found;
}

RowStretchTree::Found RowStretchTree::AtLine(size_t line) const { return At<ByLines>(line); }

RowStretchTree::Found RowStretchTree::AtRow(size_t row) const { return At<ByRows>(row); }

size_t RowStretchTree::FirstUnmeasuredFrom(size_t line) const
{
    const size_t found = FirstUnmeasured(tree_.Root(), line);
    return found == none ? Lines() : found;
}

size_t RowStretchTree::LastUnmeasuredBefore(size_t end) const
{
    const size_t found = LastUnmeasured(tree_.Root(), end);
    return found == none ? end : found;
}

// Subtrees with every line measured are passed over whole, so both searches
// walk O(log n) nodes.
size_t RowStretchTree::FirstUnmeasured(NodeId id, size_t from) const
{
    const Node &node = tree_[id];
    // A fully measured subtree, or a `from` past its end, cannot hold the answer.
    if (id == 0 || node.measuredLines == node.lines || from >= node.lines) return none;
    const size_t leftLines = tree_[node.left].lines;
    if (from < leftLines) {
        const size_t found = FirstUnmeasured(node.left, from);
        if (found != none) return found;
    }
    const size_t rightStart = leftLines + node.stretch.Lines();
    // This node's own stretch is unmeasured and overlaps [from, ...), so its first line at or
    // after `from` is the answer.
    if (!node.stretch.IsMeasured() && from < rightStart) return std::max(from, leftLines);
    // Converts `from` into the right subtree's own line numbers, starting at 0 when `from` lies
    // before it.
    const size_t found = FirstUnmeasured(node.right, from > rightStart ? from - rightStart : 0);
    return found == none ? none : rightStart + found;
}

size_t RowStretchTree::LastUnmeasured(NodeId id, size_t end) const
{
    const Node &node = tree_[id];
    if (id == 0 || node.measuredLines == node.lines || end == 0) return none;
    const size_t leftLines = tree_[node.left].lines;
    const size_t rightStart = leftLines + node.stretch.Lines();
    if (end > rightStart) {
        const size_t found = LastUnmeasured(node.right, end - rightStart);
        if (found != none) return rightStart + found;
    }
    // The last line of the own stretch that is before `end`.
    if (!node.stretch.IsMeasured() && end > leftLines) return std::min(end, rightStart) - 1;
    return LastUnmeasured(node.left, std::min(end, leftLines));
}

size_t RowStretchTree::EndOfStretchAt(size_t line) const
{
    const Found found = AtLine(line);
    return found.firstLine + found.stretch->Lines();
}

namespace {

void JoinOnto(std::vector<RowStretch> &stretches, RowStretch &&next)
{
    // Joining onto the previous stretch where possible keeps the rule that no two neighbours could
    // join.
    if (stretches.empty() || !stretches.back().Join(next)) stretches.push_back(std::move(next));
}

}  // namespace

size_t RowStretchTree::CopyLines(size_t first, size_t end, std::vector<RowStretch> &joined) const
{
    size_t stretches = 0;
    for (size_t line = first; line < end; ++stretches) {
        const Found found = AtLine(line);
        RowStretch stretch = *found.stretch;
        // CutAt keeps the head in place and returns the tail, so assigning the result keeps lines
        // from `line` onward.
        if (line > found.firstLine) stretch = stretch.CutAt(line - found.firstLine);
        // The returned rest is dropped, leaving only the lines before `end`.
        if (stretch.Lines() > end - line) stretch.CutAt(end - line);
        line += stretch.Lines();
        JoinOnto(joined, std::move(stretch));
    }
    return stretches;
}

void RowStretchTree::Replace(size_t firstLine, size_t removedLines, std::vector<RowStretch> replacement,
                             const EstimateRows &estimate)
{
    const size_t lines = Lines();
    firstLine = std::min(firstLine, lines);
    // The range is clamped to the text, so a range past the end removes only what exists.
    removedLines = std::min(removedLines, lines - firstLine);
    const size_t end = firstLine + removedLines;

    // Whole stretches around the range, and one more where the range cuts a
    // stretch: a cut stretch is smaller and may now join its neighbour.
    size_t from = firstLine;
    if (firstLine > 0) {
        const Found before = AtLine(firstLine - 1);
        from = before.firstLine;
        // When the stretch before firstLine runs into the range, it gets cut, and the piece may
        // now join the stretch before it, so that one is taken too.
        if (before.firstLine + before.stretch->Lines() > firstLine && from > 0) from = StartOfStretchAt(from - 1);
    }
    size_t to = end;
    if (end < lines) {
        const Found after = AtLine(end);
        to = after.firstLine + after.stretch->Lines();
        // Symmetric to the head: a cut tail stretch may join the one after it, so `to` extends
        // past that one as well.
        if (after.firstLine < end && to < lines) to = EndOfStretchAt(to);
    }

    // The stretches of [from, to) made anew, and room for their nodes, while
    // the tree stands as it was: only then is it cut, between stretches.
    std::vector<RowStretch> joined;
    joined.reserve(replacement.size() + 4);
    const size_t headStretches = CopyLines(from, firstLine, joined);
    for (RowStretch &stretch : replacement)
        if (stretch.Lines() > 0) JoinOnto(joined, std::move(stretch));
    const size_t tailStretches = CopyLines(end, to, joined);
    size_t line = from;
    for (RowStretch &stretch : joined) {
        // Lines are numbered as they will stand once the replacement is made, which is what
        // EstimateRows expects.
        if (!stretch.IsMeasured()) stretch.SetEstimatedRows(estimate(line, stretch.Lines()));
        line += stretch.Lines();
    }
    // The nodes of [from, to), at least those copied from, are let go of
    // first and made anew.
    tree_.Reserve(joined.size() - std::min(joined.size(), std::max(headStretches, tailStretches)));

    // The first split leaves lines [0, from) on the left. The second measures from `rest`, so it
    // splits at to - from.
    const auto [before, rest] = tree_.Split<ByLines>(tree_.Root(), from);
    const auto [removed, after] = tree_.Split<ByLines>(rest, to - from);
    tree_.Release(removed);
    NodeId middle = 0;
    for (RowStretch &stretch : joined) {
        Node node;
        node.stretch = std::move(stretch);
        // Merging in order appends each new node at the right end, which keeps the stretches in
        // line order.
        middle = tree_.Merge(middle, tree_.New(std::move(node)));
    }
    tree_.SetRoot(tree_.Merge(tree_.Merge(before, middle), after));
}
