// The order of a text's bytes: a sequence of pieces, each a span of the
// byte blocks, kept in a Treap. Every node sums its subtree: bytes, CR LF
// pairs, and whether the subtree begins with LF and ends with CR, so that a
// pair split between two pieces is counted where they meet. An edit cuts the
// tree at a position and joins the parts again; finding a position or a line
// walks one path. Both take O(log pieces) steps (expected), plus a binary
// search in one block's line-break offsets.
//
// A line break is a CR immediately followed by an LF; a lone CR or LF is an
// ordinary byte. Positions count bytes from the start of the text.
#pragma once

#include "byte_blocks.h"
#include "treap.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class PieceTree {
public:
    explicit PieceTree(const ByteBlocks &blocks);

    size_t Bytes() const { return tree_.Sums().bytes; }
    size_t LineBreaks() const { return tree_.Sums().breaks; }
    size_t Pieces() const { return tree_.Nodes(); }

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
    void Reserve(size_t pieces) { tree_.Reserve(pieces); }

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
    struct Node : TreapLinks {
        bool pieceStartsLF = false;
        bool pieceEndsCR = false;
        // The subtree's sums.
        bool startsLF = false;
        bool endsCR = false;
        ByteSpan piece;
        BlockOffset pieceBreaks = 0;  // pairs wholly inside the piece
        size_t bytes = 0;
        size_t breaks = 0;

        void Sum(const Node &left, const Node &right);
    };
    struct ByBytes {
        static size_t Subtree(const Node &node) { return node.bytes; }
        static size_t Own(const Node &node) { return node.piece.lengthBytes; }
    };
    using NodeId = Treap<Node>::NodeId;
    // The two parts of the piece that a cut at a position falls inside, read
    // before the tree is taken apart.
    struct Cut {
        PieceBreaks head, tail;
    };

    NodeId newNode(const ByteSpan &piece, const PieceBreaks &breaks);
    static void setPiece(Node &node, const ByteSpan &piece, const PieceBreaks &breaks);
    PieceBreaks breaksOf(NodeId node) const;
    // The cut at a position.
    Cut cutAt(size_t position) const;
    // Parts before and from the position; a piece across it is cut in two
    // as `cut` says.
    std::pair<NodeId, NodeId> split(NodeId node, size_t position, const Cut &cut);
    void lengthenRightmost(NodeId node, BlockOffset bytes, const PieceBreaks &breaks);
    bool visitSpans(NodeId node, size_t offset, size_t from, size_t to,
                    const std::function<bool(const ByteSpan &)> &visit) const;

    const ByteBlocks &blocks_;
    Treap<Node> tree_;
    std::vector<PieceBreaks> inserted_;  // the breaks of an insertion's spans
};
