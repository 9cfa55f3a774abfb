// The text's lines as a sequence of RowStretch, kept in a Treap whose nodes
// hold the sums of lines, rows and measured lines of the stretches below
// them. So a line or a row is found in O(log n) of the stretches, and a range
// of lines is replaced by cutting the tree at its ends and joining it again.
//
// No two neighbouring stretches could join (RowStretch::Join): a replacement
// is joined with the stretches around it, so that measured one-row lines stay
// one stretch however they were measured, and so do unmeasured lines.
//
// A replacement that runs out of memory fails before it changes anything.
#pragma once

#include "row_stretch.h"
#include "treap.h"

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

    size_t Lines() const { return tree_.Sums().lines; }
    size_t Rows() const { return tree_.Sums().rows; }
    size_t MeasuredLines() const { return tree_.Sums().measuredLines; }
    size_t Stretches() const { return tree_.Nodes(); }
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

private:
    struct Node : TreapLinks {
        RowStretch stretch = RowStretch::Estimated(0, 0);
        size_t lines = 0, rows = 0, measuredLines = 0;  // of the subtree

        void Sum(const Node &left, const Node &right);
    };
    struct ByLines {
        static size_t Subtree(const Node &node) { return node.lines; }
        static size_t Own(const Node &node) { return node.stretch.Lines(); }
    };
    struct ByRows {
        static size_t Subtree(const Node &node) { return node.rows; }
        static size_t Own(const Node &node) { return node.stretch.Rows(); }
    };
    using NodeId = Treap<Node>::NodeId;

    template <class By> Found At(size_t key) const;
    // Copies of the stretches of lines [first, end), cut to them, joined
    // onto `joined`; answers how many stretches they were copied from.
    size_t CopyLines(size_t first, size_t end, std::vector<RowStretch> &joined) const;
    size_t FirstUnmeasured(NodeId id, size_t from) const;
    size_t LastUnmeasured(NodeId id, size_t end) const;
    size_t StartOfStretchAt(size_t line) const { return AtLine(line).firstLine; }
    size_t EndOfStretchAt(size_t line) const;

    Treap<Node> tree_;
};
