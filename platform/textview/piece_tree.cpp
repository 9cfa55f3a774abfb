/*
 * Keeps a text's byte order as a treap of pieces over the byte blocks, where each node carries its
 * subtree's bytes, its CR LF pairs and its edge flags, so that a pair split across two pieces is
 * counted where they meet. An edit first reserves nodes and reads what it needs from the blocks,
 * through cutAt and the spans' breaks. Only then does it split the tree at the position, add or
 * lengthen pieces, and merge the parts again. Lookups walk a single path from the root, carrying
 * the bytes and breaks to their left and whether the byte just before the current subtree is a CR.
 */
#include "piece_tree.h"

#include <algorithm>
#include <optional>

PieceTree::PieceTree(const ByteBlocks &blocks) : blocks_(blocks) {}

void PieceTree::Node::Sum(const Node &l, const Node &r)
{
    // Pairs across the two seams are added to the children's and the piece's own. For example, if
    // the left subtree ends with CR and the piece starts with LF, one more break is counted than
    // the parts hold alone.
    bytes = l.bytes + piece.lengthBytes + r.bytes;
    // The sentinel neither ends with CR nor starts with LF: no pair is
    // counted across a missing child.
    breaks = l.breaks + pieceBreaks + r.breaks + (l.endsCR && pieceStartsLF) + (pieceEndsCR && r.startsLF);
    // A subtree begins with its leftmost piece: that is the left child's flag when there is a left
    // child, and the piece's own otherwise.
    startsLF = left ? l.startsLF : pieceStartsLF;
    endsCR = right ? r.endsCR : pieceEndsCR;
}

PieceTree::NodeId PieceTree::newNode(const ByteSpan &piece, const PieceBreaks &breaks)
{
    Node node;
    // The piece's own fields are set here; the node's subtree sums are made by the tree from them.
    setPiece(node, piece, breaks);
    return tree_.New(node);
}

void PieceTree::setPiece(Node &node, const ByteSpan &piece, const PieceBreaks &breaks)
{
    // Only the piece's own fields change; bytes and breaks, the subtree sums, keep their old
    // values until the node is summed again.
    node.piece = piece;
    node.pieceBreaks = BlockOffset(breaks.inside);
    node.pieceStartsLF = breaks.startsLF;
    node.pieceEndsCR = breaks.endsCR;
}

PieceBreaks PieceTree::breaksOf(NodeId node) const
{
    const Node &n = tree_[node];
    return {n.pieceBreaks, n.pieceStartsLF, n.pieceEndsCR};
}

PieceTree::Cut PieceTree::cutAt(size_t position) const
{
    // The first piece that ends past the position.
    const auto [node, pieceStart] = tree_.SeekBy<ByBytes>(position);
    Cut cut;
    // A position on a piece's start, or past every piece, falls between pieces, so no piece is cut
    // and the empty Cut is given.
    if (!node || position == pieceStart) return cut;
    // Read only about the cut: the piece's own sums give the rest.
    const ByteSpan piece = tree_[node].piece;
    const BlockOffset offset = BlockOffset(position - pieceStart);
    const uint32_t block = uint32_t(piece.block);
    const PieceBreaks whole = breaksOf(node);
    // The head keeps the piece's LF start, counts only the pairs within its first `offset` bytes,
    // and ends with CR when the byte just before the cut is one.
    cut.head = {blocks_.BreaksInside({piece.block, piece.startBytes, offset}), whole.startsLF,
                blocks_.ByteAt(block, piece.startBytes + offset - 1) == '\r'};
    const bool tailStartsLF = blocks_.ByteAt(block, piece.startBytes + offset) == '\n';
    // The tail's inner pairs are the whole piece's, less the head's, less one when the cut falls
    // inside a pair. For example, "a\r\nb" with one pair, cut at 2: the head "a\r" has 0 and ends
    // with CR, the tail "\nb" starts with LF, and the tail has 1 - 0 - 1 = 0.
    cut.tail = {whole.inside - cut.head.inside - (cut.head.endsCR && tailStartsLF), tailStartsLF, whole.endsCR};
    return cut;
}

std::pair<PieceTree::NodeId, PieceTree::NodeId> PieceTree::split(NodeId node, size_t position, const Cut &cut)
{
    // The callback cuts the piece across the position using breaks read before the split, so no
    // block is read while the tree is apart.
    return tree_.Split<ByBytes>(node, position, [&](NodeId head, size_t offset) {
        const ByteSpan piece = tree_[head].piece;
        const BlockOffset at = BlockOffset(offset);
        // The tail is made from the copy of the piece taken above, before the head is shortened to
        // its first `at` bytes.
        const NodeId tail = newNode({piece.block, piece.startBytes + at, piece.lengthBytes - at}, cut.tail);
        setPiece(tree_[head], {piece.block, piece.startBytes, at}, cut.head);
        return tail;
    });
}

void PieceTree::lengthenRightmost(NodeId node, BlockOffset bytes, const PieceBreaks &breaks)
{
    Node &n = tree_[node];
    // Goes down right links to the subtree's last piece and lengthens it there. Each node on the
    // way back up is then resummed, so every sum above includes the added bytes.
    if (n.right) {
        lengthenRightmost(n.right, bytes, breaks);
    } else {
        const ByteSpan piece = n.piece;
        setPiece(n, {piece.block, piece.startBytes, piece.lengthBytes + bytes}, Joined(breaksOf(node), breaks));
    }
    tree_.Resum(node);
}

void PieceTree::Insert(size_t position, const std::vector<ByteSpan> &spans)
{
    // This makes room for one node per span and one for the tail a split may make, before anything
    // changes.
    tree_.Reserve(spans.size() + 1);
    inserted_.clear();
    inserted_.reserve(spans.size());
    // Every span's breaks are read before the tree is cut, so a failed block read leaves the tree
    // as it was. An empty span's breaks are not read.
    for (const ByteSpan &span : spans) inserted_.push_back(span.lengthBytes ? blocks_.BreaksOf(span) : PieceBreaks());
    const Cut cut = cutAt(position);
    auto parts = split(tree_.Root(), position, cut);
    NodeId before = parts.first;
    for (size_t i = 0; i < spans.size(); ++i) {
        const ByteSpan &span = spans[i];
        // Empty spans add nothing, neither a node nor bytes.
        if (span.lengthBytes == 0) continue;
        NodeId last = before;
        while (last && tree_[last].right) last = tree_[last].right;
        const ByteSpan &piece = tree_[last].piece;
        // A span that starts where that piece ends in the same block lengthens it instead of
        // adding a node. For example, a piece in block 3 at 100, 5 bytes long, and a span in block
        // 3 at 105 give one piece 6 bytes long.
        if (last && piece.block == span.block && piece.startBytes + piece.lengthBytes == span.startBytes)
            lengthenRightmost(before, span.lengthBytes, inserted_[i]);
        else before = tree_.Merge(before, newNode(span, inserted_[i]));
    }
    tree_.SetRoot(tree_.Merge(before, parts.second));
}

void PieceTree::Erase(size_t position, size_t bytes)
{
    // Each of the two splits may make one tail node.
    tree_.Reserve(2);
    // Where both cuts fall in one piece, the second's head is the removed
    // part, let go of whatever its sums.
    const Cut first = cutAt(position);
    // Both cuts are read on the whole tree before it is split, and the second is used at the same
    // place, `bytes` into the part from the position.
    const Cut second = cutAt(position + bytes);
    const auto head = split(tree_.Root(), position, first);
    const auto removed = split(head.second, bytes, second);
    tree_.SetRoot(tree_.Merge(head.first, removed.second));
    // The removed middle is let go of only after the rest is merged again.
    tree_.Release(removed.first);
}

char PieceTree::ByteAt(size_t position) const
{
    const auto [node, pieceStart] = tree_.SeekBy<ByBytes>(position);
    // A position at or past the end finds no node, and NUL is answered.
    if (!node) return '\0';
    const ByteSpan &piece = tree_[node].piece;
    return blocks_.ByteAt(uint32_t(piece.block), piece.startBytes + (position - pieceStart));
}

bool PieceTree::visitSpans(NodeId node, size_t offset, size_t from, size_t to,
                           const std::function<bool(const ByteSpan &)> &visit) const
{
    const Node &n = tree_[node];
    // Subtrees that are empty or lie wholly outside [from, to) are skipped. A false from `visit`
    // is passed up, which ends the whole walk.
    if (!node || to <= offset || from >= offset + n.bytes) return true;
    if (!visitSpans(n.left, offset, from, to, visit)) return false;
    const size_t pieceStart = offset + tree_[n.left].bytes;
    const size_t pieceEnd = pieceStart + n.piece.lengthBytes;
    // The piece is clipped to the range. For example, a piece at 10..20 with the range 15..30
    // gives a span starting 5 bytes into the piece, 5 bytes long.
    const size_t low = std::max(from, pieceStart), high = std::min(to, pieceEnd);
    if (low < high &&
        !visit({n.piece.block, BlockOffset(n.piece.startBytes + (low - pieceStart)), BlockOffset(high - low)}))
        return false;
    return visitSpans(n.right, pieceEnd, from, to, visit);
}

void PieceTree::ForEachSpan(size_t position, size_t bytes, const std::function<bool(const ByteSpan &)> &visit) const
{
    visitSpans(tree_.Root(), 0, position, position + bytes, visit);
}

size_t PieceTree::PositionAfterBreaks(size_t breaks) const
{
    // `endsCR`: the byte before the current subtree is a CR, so an LF
    // starting it completes a pair.
    size_t offset = 0;
    bool endsCR = false;
    std::optional<size_t> found;
    tree_.Seek([&](const Node &n) {
        const Node &left = tree_[n.left];
        // The pairs in the left subtree, plus one when the byte before it is a CR and the subtree
        // starts with LF.
        const size_t leftBreaks = left.breaks + (endsCR && left.startsLF);
        if (n.left && breaks <= leftBreaks) return TreapStep::Left;
        breaks -= leftBreaks;
        offset += left.bytes;
        // This holds the pair across the piece's start: the byte before is the left subtree's last
        // byte if there is one, and the carried CR otherwise.
        const bool join = (n.left ? left.endsCR : endsCR) && n.pieceStartsLF;
        if (breaks <= join + n.pieceBreaks) {
            // When the wanted break is that seam pair, its LF is the piece's first byte, so the
            // line starts one byte in.
            if (join && breaks == 1) found = offset + 1;
            else found = offset + blocks_.BreakEndInside(n.piece, breaks - join - 1) - n.piece.startBytes;
            return TreapStep::Here;
        }
        breaks -= join + n.pieceBreaks;
        offset += n.piece.lengthBytes;
        endsCR = n.pieceEndsCR;
        return TreapStep::Right;
    });
    // When `breaks` is more than the text holds, no node is chosen and the walk's offset is
    // answered.
    return found.value_or(offset);
}

size_t PieceTree::BreaksUpTo(size_t position) const
{
    size_t breaks = 0;
    bool endsCR = false;
    tree_.Seek([&](const Node &n) {
        const Node &left = tree_[n.left];
        // A position at the left subtree's end or before it is looked for there, so only the
        // breaks ending by then are counted.
        if (n.left && position <= left.bytes) return TreapStep::Left;
        breaks += left.breaks + (endsCR && left.startsLF);
        position -= left.bytes;
        const bool join = (n.left ? left.endsCR : endsCR) && n.pieceStartsLF;
        // A pair across the piece's start ends past its first byte; the
        // walk comes here after a CR only for a position beyond that CR's
        // piece, so it is past the LF.
        if (position <= n.piece.lengthBytes) {
            // This counts the seam pair and the pairs ending within the first `position` bytes of
            // the piece.
            breaks += join + blocks_.BreaksInside({n.piece.block, n.piece.startBytes, BlockOffset(position)});
            return TreapStep::Here;
        }
        breaks += join + n.pieceBreaks;
        position -= n.piece.lengthBytes;
        endsCR = n.pieceEndsCR;
        return TreapStep::Right;
    });
    return breaks;
}
