// The order of a text's bytes: a sequence of pieces, each a span of the
// byte blocks, kept in a treap (a binary tree balanced by random priorities,
// here from a fixed seed, so that its shape is the same every run). Every
// node sums its subtree: bytes, CR LF pairs, and whether the subtree begins
// with LF and ends with CR, so that a pair split between two pieces is
// counted where they meet. An edit cuts the tree at a position and joins the
// parts again; finding a position or a line walks one path. Both take
// O(log pieces) steps (expected), plus a binary search in one block's
// line-break offsets.
//
// A line break is a CR immediately followed by an LF; a lone CR or LF is an
// ordinary byte. Positions count bytes from the start of the text.
#pragma once

#include "byte_blocks.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class PieceTree {
public:
    explicit PieceTree(const ByteBlocks &blocks);

    size_t Bytes() const { return nodes_[root_].bytes; }
    size_t LineBreaks() const { return nodes_[root_].breaks; }
    size_t Pieces() const { return nodes_.size() - 1 - free_.size(); }

    // Puts the spans, in order, at the position (at most Bytes()). A span
    // that continues the piece before it in its block lengthens that piece:
    // typing adds no piece per key.
    void Insert(size_t position, const std::vector<ByteSpan> &spans);
    // Removes `bytes` bytes from the position on (both within the text).
    void Erase(size_t position, size_t bytes);
    // Room for edits that put in this many pieces in all, made before them:
    // then none of them fails. Each edit makes room for itself anyway, and
    // reads what it needs of its pieces' bytes (which for a block read on
    // demand may fail), and only then changes the tree: it fails or is made
    // whole.
    void Reserve(size_t pieces) { makeRoom(pieces); }

    // The byte at a position below Bytes(); NUL beyond.
    char ByteAt(size_t position) const;
    // The spans covering [position, position + bytes), in order, until
    // `visit` answers false.
    void ForEachSpan(size_t position, size_t bytes, const std::function<bool(const ByteSpan &)> &visit) const;

    // Position just past the LF of line break number `breaks` (from 1, at
    // most LineBreaks()): where line `breaks` starts. Beyond, the end.
    size_t PositionAfterBreaks(size_t breaks) const;
    // How many line breaks end at or before the position (at most Bytes()):
    // the line the position is on.
    size_t BreaksUpTo(size_t position) const;

private:
    struct Node {
        uint32_t left = 0;
        uint32_t right = 0;
        uint32_t priority = 0;
        bool pieceStartsLF = false;
        bool pieceEndsCR = false;
        // The subtree's sums.
        bool startsLF = false;
        bool endsCR = false;
        ByteSpan piece;
        BlockOffset pieceBreaks = 0;  // pairs wholly inside the piece
        size_t bytes = 0;
        size_t breaks = 0;
    };
    // The two parts of the piece that a cut at a position falls inside, read
    // before the tree is taken apart.
    struct Cut {
        PieceBreaks head, tail;
    };

    // Room for that many new nodes, made before a tree is taken apart: an
    // allocation failing halfway would leave it in parts.
    void makeRoom(size_t nodes);
    uint32_t newNode(const ByteSpan &piece, const PieceBreaks &breaks);
    void setPiece(uint32_t node, const ByteSpan &piece, const PieceBreaks &breaks);
    PieceBreaks breaksOf(uint32_t node) const;
    void update(uint32_t node);
    // The cut at a position.
    Cut cutAt(size_t position) const;
    // Parts before and from the position; a piece across it is cut in two
    // as `cut` says.
    std::pair<uint32_t, uint32_t> split(uint32_t node, size_t position, const Cut &cut);
    uint32_t merge(uint32_t left, uint32_t right);
    uint32_t rightmost(uint32_t node) const;
    void lengthenRightmost(uint32_t node, BlockOffset bytes, const PieceBreaks &breaks);
    void release(uint32_t node);
    bool visitSpans(uint32_t node, size_t offset, size_t from, size_t to,
                    const std::function<bool(const ByteSpan &)> &visit) const;

    const ByteBlocks &blocks_;
    // Node 0 stands for "none": it sums to nothing.
    std::vector<Node> nodes_;
    std::vector<uint32_t> free_;
    std::vector<PieceBreaks> inserted_;  // the breaks of an insertion's spans
    uint32_t root_ = 0;
    uint32_t random_ = 2463534242u;
};
