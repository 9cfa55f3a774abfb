// The text's lines as a sequence of RowStretch, kept in a treap: a binary
// tree in line order, balanced by random priorities, whose nodes hold the
// sums of lines, rows and measured lines of the stretches below them. So a
// line or a row is found in O(log n) of the stretches, and a range of lines
// is replaced by cutting the tree at its ends and joining it again.
//
// No two neighbouring stretches could join (RowStretch::Join): a replacement
// is joined with the stretches around it, so that measured one-row lines stay
// one stretch however they were measured, and so do unmeasured lines.
#pragma once

#include "row_stretch.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class RowStretchTree {
public:
    // The rows to estimate for `lines` lines from `firstLine` (where they
    // are once the replacement is made).
    using EstimateRows = std::function<size_t(size_t firstLine, size_t lines)>;

    struct Found {
        const RowStretch *stretch = nullptr;
        size_t firstLine = 0;  // of the stretch
        size_t firstRow = 0;
    };

    RowStretchTree();

    size_t Lines() const { return nodes_[root_].lines; }
    size_t Rows() const { return nodes_[root_].rows; }
    size_t MeasuredLines() const { return nodes_[root_].measuredLines; }
    size_t Stretches() const { return nodes_.size() - 1 - free_.size(); }
    // Bytes of the nodes and the stretches' rows.
    size_t HeldBytes() const;

    // The stretch holding a line below Lines(), or a row below Rows().
    Found AtLine(size_t line) const;
    Found AtRow(size_t row) const;
    // The first unmeasured line at or after `line`, or Lines() when none is.
    size_t FirstUnmeasuredFrom(size_t line) const;
    // The last unmeasured line before `end`, or `end` when none is.
    size_t LastUnmeasuredBefore(size_t end) const;

    // Lines [firstLine, firstLine + removedLines) give way to `replacement`;
    // every estimated stretch that changes is estimated again.
    void Replace(size_t firstLine, size_t removedLines, std::vector<RowStretch> replacement,
                 const EstimateRows &estimate);
    void Clear();

private:
    using NodeId = uint32_t;  // 0 is no node
    struct Node {
        RowStretch stretch = RowStretch::Estimated(0, 0);
        NodeId left = 0, right = 0;
        uint32_t priority = 0;
        size_t lines = 0, rows = 0, measuredLines = 0;  // of the subtree
    };

    NodeId NewNode(RowStretch stretch);
    void FreeTree(NodeId id);
    void Update(NodeId id);
    // The first `lines` lines, and the rest; a stretch across the cut is cut.
    std::pair<NodeId, NodeId> Split(NodeId id, size_t lines);
    NodeId Merge(NodeId left, NodeId right);
    void MoveOut(NodeId id, std::vector<RowStretch> &out);
    size_t FirstUnmeasured(NodeId id, size_t from) const;
    size_t LastUnmeasured(NodeId id, size_t end) const;
    size_t StartOfStretchAt(size_t line) const { return AtLine(line).firstLine; }
    size_t EndOfStretchAt(size_t line) const;

    std::vector<Node> nodes_;  // nodes_[0] stands for no node, with sums of 0
    std::vector<NodeId> free_;
    NodeId root_ = 0;
    uint32_t random_ = 2463534242u;
};
