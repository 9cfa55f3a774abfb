#include "row_stretch_tree.h"

#include <algorithm>
#include <utility>

namespace {

constexpr size_t none = size_t(-1);

}  // namespace

RowStretchTree::RowStretchTree() : nodes_(1) {}

size_t RowStretchTree::HeldBytes() const
{
    size_t bytes = nodes_.capacity() * sizeof(Node) + free_.capacity() * sizeof(NodeId);
    for (const Node &node : nodes_) bytes += node.stretch.HeldBytes();
    return bytes;
}

RowStretchTree::Found RowStretchTree::AtLine(size_t line) const
{
    Found found;
    for (NodeId id = root_; id != 0;) {
        const Node &node = nodes_[id];
        const Node &left = nodes_[node.left];
        if (line < left.lines) {
            id = node.left;
            continue;
        }
        line -= left.lines;
        found.firstLine += left.lines;
        found.firstRow += left.rows;
        if (line < node.stretch.Lines()) {
            found.stretch = &node.stretch;
            return found;
        }
        line -= node.stretch.Lines();
        found.firstLine += node.stretch.Lines();
        found.firstRow += node.stretch.Rows();
        id = node.right;
    }
    return Found();
}

RowStretchTree::Found RowStretchTree::AtRow(size_t row) const
{
    Found found;
    for (NodeId id = root_; id != 0;) {
        const Node &node = nodes_[id];
        const Node &left = nodes_[node.left];
        if (row < left.rows) {
            id = node.left;
            continue;
        }
        row -= left.rows;
        found.firstLine += left.lines;
        found.firstRow += left.rows;
        if (row < node.stretch.Rows()) {
            found.stretch = &node.stretch;
            return found;
        }
        row -= node.stretch.Rows();
        found.firstLine += node.stretch.Lines();
        found.firstRow += node.stretch.Rows();
        id = node.right;
    }
    return Found();
}

size_t RowStretchTree::FirstUnmeasuredFrom(size_t line) const
{
    const size_t found = FirstUnmeasured(root_, line);
    return found == none ? Lines() : found;
}

size_t RowStretchTree::LastUnmeasuredBefore(size_t end) const
{
    const size_t found = LastUnmeasured(root_, end);
    return found == none ? end : found;
}

// Subtrees with every line measured are passed over whole, so both searches
// walk O(log n) nodes.
size_t RowStretchTree::FirstUnmeasured(NodeId id, size_t from) const
{
    const Node &node = nodes_[id];
    if (id == 0 || node.measuredLines == node.lines || from >= node.lines) return none;
    const size_t leftLines = nodes_[node.left].lines;
    if (from < leftLines) {
        const size_t found = FirstUnmeasured(node.left, from);
        if (found != none) return found;
    }
    const size_t rightStart = leftLines + node.stretch.Lines();
    if (!node.stretch.IsMeasured() && from < rightStart) return std::max(from, leftLines);
    const size_t found = FirstUnmeasured(node.right, from > rightStart ? from - rightStart : 0);
    return found == none ? none : rightStart + found;
}

size_t RowStretchTree::LastUnmeasured(NodeId id, size_t end) const
{
    const Node &node = nodes_[id];
    if (id == 0 || node.measuredLines == node.lines || end == 0) return none;
    const size_t leftLines = nodes_[node.left].lines;
    const size_t rightStart = leftLines + node.stretch.Lines();
    if (end > rightStart) {
        const size_t found = LastUnmeasured(node.right, end - rightStart);
        if (found != none) return rightStart + found;
    }
    if (!node.stretch.IsMeasured() && end > leftLines) return std::min(end, rightStart) - 1;
    return LastUnmeasured(node.left, std::min(end, leftLines));
}

size_t RowStretchTree::EndOfStretchAt(size_t line) const
{
    const Found found = AtLine(line);
    return found.firstLine + found.stretch->Lines();
}

void RowStretchTree::Replace(size_t firstLine, size_t removedLines, std::vector<RowStretch> replacement,
                             const EstimateRows &estimate)
{
    const size_t lines = Lines();
    firstLine = std::min(firstLine, lines);
    removedLines = std::min(removedLines, lines - firstLine);
    const size_t end = firstLine + removedLines;

    // Whole stretches around the range, and one more where the range cuts a
    // stretch: a cut stretch is smaller and may now join its neighbour.
    size_t from = firstLine;
    if (firstLine > 0) {
        const Found before = AtLine(firstLine - 1);
        from = before.firstLine;
        if (before.firstLine + before.stretch->Lines() > firstLine && from > 0) from = StartOfStretchAt(from - 1);
    }
    size_t to = end;
    if (end < lines) {
        const Found after = AtLine(end);
        to = after.firstLine + after.stretch->Lines();
        if (after.firstLine < end && to < lines) to = EndOfStretchAt(to);
    }

    const auto [before, rest] = Split(root_, from);
    const auto [head, fromRemoved] = Split(rest, firstLine - from);
    const auto [removed, fromTail] = Split(fromRemoved, removedLines);
    const auto [tail, after] = Split(fromTail, to - end);
    FreeTree(removed);

    std::vector<RowStretch> pieces;
    MoveOut(head, pieces);
    for (RowStretch &stretch : replacement)
        if (stretch.Lines() > 0) pieces.push_back(std::move(stretch));
    MoveOut(tail, pieces);
    std::vector<RowStretch> joined;
    for (RowStretch &piece : pieces)
        if (joined.empty() || !joined.back().Join(piece)) joined.push_back(std::move(piece));

    NodeId middle = 0;
    size_t line = from;
    for (RowStretch &stretch : joined) {
        if (!stretch.IsMeasured()) stretch.SetEstimatedRows(estimate(line, stretch.Lines()));
        line += stretch.Lines();
        middle = Merge(middle, NewNode(std::move(stretch)));
    }
    root_ = Merge(Merge(before, middle), after);
}

void RowStretchTree::Clear()
{
    nodes_ = std::vector<Node>(1);
    free_ = std::vector<NodeId>();
    root_ = 0;
}

RowStretchTree::NodeId RowStretchTree::NewNode(RowStretch stretch)
{
    NodeId id;
    if (!free_.empty()) {
        id = free_.back();
        free_.pop_back();
    } else {
        id = NodeId(nodes_.size());
        nodes_.emplace_back();
    }
    // xorshift32: priorities need only be spread, not unpredictable.
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    Node &node = nodes_[id];
    node.stretch = std::move(stretch);
    node.left = node.right = 0;
    node.priority = random_;
    Update(id);
    return id;
}

void RowStretchTree::FreeTree(NodeId id)
{
    if (id == 0) return;
    FreeTree(nodes_[id].left);
    FreeTree(nodes_[id].right);
    nodes_[id] = Node();
    free_.push_back(id);
}

void RowStretchTree::MoveOut(NodeId id, std::vector<RowStretch> &out)
{
    if (id == 0) return;
    MoveOut(nodes_[id].left, out);
    out.push_back(std::move(nodes_[id].stretch));
    MoveOut(nodes_[id].right, out);
    nodes_[id] = Node();
    free_.push_back(id);
}

void RowStretchTree::Update(NodeId id)
{
    Node &node = nodes_[id];
    const Node &left = nodes_[node.left];
    const Node &right = nodes_[node.right];
    node.lines = left.lines + node.stretch.Lines() + right.lines;
    node.rows = left.rows + node.stretch.Rows() + right.rows;
    node.measuredLines =
        left.measuredLines + (node.stretch.IsMeasured() ? node.stretch.Lines() : 0) + right.measuredLines;
}

std::pair<RowStretchTree::NodeId, RowStretchTree::NodeId> RowStretchTree::Split(NodeId id, size_t lines)
{
    if (id == 0) return {0, 0};
    const size_t leftLines = nodes_[nodes_[id].left].lines;
    const size_t ownLines = nodes_[id].stretch.Lines();
    if (lines <= leftLines) {
        const auto [left, right] = Split(nodes_[id].left, lines);
        nodes_[id].left = right;
        Update(id);
        return {left, id};
    }
    if (lines >= leftLines + ownLines) {
        const auto [left, right] = Split(nodes_[id].right, lines - leftLines - ownLines);
        nodes_[id].right = left;
        Update(id);
        return {id, right};
    }
    const NodeId rest = NewNode(nodes_[id].stretch.CutAt(lines - leftLines));
    const NodeId right = nodes_[id].right;
    nodes_[id].right = 0;
    Update(id);
    return {id, Merge(rest, right)};
}

RowStretchTree::NodeId RowStretchTree::Merge(NodeId left, NodeId right)
{
    if (left == 0) return right;
    if (right == 0) return left;
    if (nodes_[left].priority > nodes_[right].priority) {
        const NodeId joined = Merge(nodes_[left].right, right);
        nodes_[left].right = joined;
        Update(left);
        return left;
    }
    const NodeId joined = Merge(left, nodes_[right].left);
    nodes_[right].left = joined;
    Update(right);
    return right;
}
