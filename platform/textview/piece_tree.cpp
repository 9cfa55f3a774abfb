#include "piece_tree.h"

#include <algorithm>

PieceTree::PieceTree(const ByteBlocks &blocks) : blocks_(blocks), nodes_(1) {}

uint32_t PieceTree::newNode(const ByteSpan &piece, const PieceBreaks &breaks)
{
    // xorshift32: priorities need only be spread, and the same every run.
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    uint32_t node;
    if (!free_.empty()) {
        node = free_.back();
        free_.pop_back();
        nodes_[node] = Node();
    } else {
        node = uint32_t(nodes_.size());
        nodes_.emplace_back();
    }
    nodes_[node].priority = random_;
    setPiece(node, piece, breaks);
    update(node);
    return node;
}

void PieceTree::setPiece(uint32_t node, const ByteSpan &piece, const PieceBreaks &breaks)
{
    Node &n = nodes_[node];
    n.piece = piece;
    n.pieceBreaks = BlockOffset(breaks.inside);
    n.pieceStartsLF = breaks.startsLF;
    n.pieceEndsCR = breaks.endsCR;
}

PieceBreaks PieceTree::breaksOf(uint32_t node) const
{
    const Node &n = nodes_[node];
    return {n.pieceBreaks, n.pieceStartsLF, n.pieceEndsCR};
}

void PieceTree::update(uint32_t node)
{
    Node &n = nodes_[node];
    const Node &left = nodes_[n.left];
    const Node &right = nodes_[n.right];
    n.bytes = left.bytes + n.piece.lengthBytes + right.bytes;
    // The sentinel neither ends with CR nor starts with LF: no pair is
    // counted across a missing child.
    n.breaks = left.breaks + n.pieceBreaks + right.breaks + (left.endsCR && n.pieceStartsLF) +
               (n.pieceEndsCR && right.startsLF);
    n.startsLF = n.left ? left.startsLF : n.pieceStartsLF;
    n.endsCR = n.right ? right.endsCR : n.pieceEndsCR;
}

PieceTree::Cut PieceTree::cutAt(size_t position) const
{
    // The first piece that ends past the position.
    uint32_t node = root_;
    size_t pieceStart = 0;
    while (node) {
        const Node &n = nodes_[node];
        const size_t leftBytes = nodes_[n.left].bytes;
        if (position < pieceStart + leftBytes) {
            node = n.left;
            continue;
        }
        const size_t start = pieceStart + leftBytes;
        if (position < start + n.piece.lengthBytes) {
            pieceStart = start;
            break;
        }
        pieceStart = start + n.piece.lengthBytes;
        node = n.right;
    }
    Cut cut;
    if (!node || position == pieceStart) return cut;
    // Read only about the cut: the piece's own sums give the rest.
    const ByteSpan piece = nodes_[node].piece;
    const BlockOffset offset = BlockOffset(position - pieceStart);
    const uint32_t block = uint32_t(piece.block);
    const PieceBreaks whole = breaksOf(node);
    cut.head = {blocks_.BreaksInside({piece.block, piece.startBytes, offset}), whole.startsLF,
                blocks_.ByteAt(block, piece.startBytes + offset - 1) == '\r'};
    const bool tailStartsLF = blocks_.ByteAt(block, piece.startBytes + offset) == '\n';
    cut.tail = {whole.inside - cut.head.inside - (cut.head.endsCR && tailStartsLF), tailStartsLF, whole.endsCR};
    return cut;
}

std::pair<uint32_t, uint32_t> PieceTree::split(uint32_t node, size_t position, const Cut &cut)
{
    if (!node) return {0, 0};
    const size_t leftBytes = nodes_[nodes_[node].left].bytes;
    if (position <= leftBytes) {
        const auto parts = split(nodes_[node].left, position, cut);
        nodes_[node].left = parts.second;
        update(node);
        return {parts.first, node};
    }
    position -= leftBytes;
    const ByteSpan piece = nodes_[node].piece;
    if (position >= piece.lengthBytes) {
        const auto parts = split(nodes_[node].right, position - piece.lengthBytes, cut);
        nodes_[node].right = parts.first;
        update(node);
        return {node, parts.second};
    }
    const BlockOffset at = BlockOffset(position);
    const uint32_t tail = newNode({piece.block, piece.startBytes + at, piece.lengthBytes - at}, cut.tail);
    setPiece(node, {piece.block, piece.startBytes, at}, cut.head);
    const uint32_t right = nodes_[node].right;
    nodes_[node].right = 0;
    update(node);
    return {node, merge(tail, right)};
}

uint32_t PieceTree::merge(uint32_t left, uint32_t right)
{
    if (!left) return right;
    if (!right) return left;
    if (nodes_[left].priority > nodes_[right].priority) {
        const uint32_t merged = merge(nodes_[left].right, right);
        nodes_[left].right = merged;
        update(left);
        return left;
    }
    const uint32_t merged = merge(left, nodes_[right].left);
    nodes_[right].left = merged;
    update(right);
    return right;
}

uint32_t PieceTree::rightmost(uint32_t node) const
{
    while (nodes_[node].right) node = nodes_[node].right;
    return node;
}

void PieceTree::lengthenRightmost(uint32_t node, BlockOffset bytes, const PieceBreaks &breaks)
{
    Node &n = nodes_[node];
    if (n.right) {
        lengthenRightmost(n.right, bytes, breaks);
    } else {
        const ByteSpan piece = n.piece;
        setPiece(node, {piece.block, piece.startBytes, piece.lengthBytes + bytes}, Joined(breaksOf(node), breaks));
    }
    update(node);
}

// The free list is the walk's own stack: it has room for every node
// (makeRoom), so letting go of nodes never fails.
void PieceTree::release(uint32_t node)
{
    if (!node) return;
    size_t next = free_.size();
    free_.push_back(node);
    for (; next < free_.size(); ++next) {
        const Node &n = nodes_[free_[next]];
        if (n.left) free_.push_back(n.left);
        if (n.right) free_.push_back(n.right);
    }
}

void PieceTree::makeRoom(size_t nodes)
{
    const size_t spare = nodes_.capacity() - nodes_.size() + free_.size();
    if (spare < nodes) nodes_.reserve(std::max(2 * nodes_.capacity(), nodes_.size() + nodes));
    if (free_.capacity() < nodes_.capacity()) free_.reserve(nodes_.capacity());
}

void PieceTree::Insert(size_t position, const std::vector<ByteSpan> &spans)
{
    makeRoom(spans.size() + 1);
    inserted_.clear();
    inserted_.reserve(spans.size());
    for (const ByteSpan &span : spans) inserted_.push_back(span.lengthBytes ? blocks_.BreaksOf(span) : PieceBreaks());
    const Cut cut = cutAt(position);
    auto parts = split(root_, position, cut);
    uint32_t before = parts.first;
    for (size_t i = 0; i < spans.size(); ++i) {
        const ByteSpan &span = spans[i];
        if (span.lengthBytes == 0) continue;
        const uint32_t last = before ? rightmost(before) : 0;
        const ByteSpan &piece = nodes_[last].piece;
        if (last && piece.block == span.block && piece.startBytes + piece.lengthBytes == span.startBytes)
            lengthenRightmost(before, span.lengthBytes, inserted_[i]);
        else before = merge(before, newNode(span, inserted_[i]));
    }
    root_ = merge(before, parts.second);
}

void PieceTree::Erase(size_t position, size_t bytes)
{
    makeRoom(2);
    // Where both cuts fall in one piece, the second's head is the removed
    // part, released whatever its sums.
    const Cut first = cutAt(position);
    const Cut second = cutAt(position + bytes);
    const auto head = split(root_, position, first);
    const auto removed = split(head.second, bytes, second);
    root_ = merge(head.first, removed.second);
    release(removed.first);
}

char PieceTree::ByteAt(size_t position) const
{
    uint32_t node = root_;
    while (node) {
        const Node &n = nodes_[node];
        const size_t leftBytes = nodes_[n.left].bytes;
        if (position < leftBytes) {
            node = n.left;
            continue;
        }
        position -= leftBytes;
        if (position < n.piece.lengthBytes) return blocks_.ByteAt(uint32_t(n.piece.block), n.piece.startBytes + position);
        position -= n.piece.lengthBytes;
        node = n.right;
    }
    return '\0';
}

bool PieceTree::visitSpans(uint32_t node, size_t offset, size_t from, size_t to,
                           const std::function<bool(const ByteSpan &)> &visit) const
{
    const Node &n = nodes_[node];
    if (!node || to <= offset || from >= offset + n.bytes) return true;
    if (!visitSpans(n.left, offset, from, to, visit)) return false;
    const size_t pieceStart = offset + nodes_[n.left].bytes;
    const size_t pieceEnd = pieceStart + n.piece.lengthBytes;
    const size_t low = std::max(from, pieceStart), high = std::min(to, pieceEnd);
    if (low < high &&
        !visit({n.piece.block, BlockOffset(n.piece.startBytes + (low - pieceStart)), BlockOffset(high - low)}))
        return false;
    return visitSpans(n.right, pieceEnd, from, to, visit);
}

void PieceTree::ForEachSpan(size_t position, size_t bytes, const std::function<bool(const ByteSpan &)> &visit) const
{
    visitSpans(root_, 0, position, position + bytes, visit);
}

size_t PieceTree::PositionAfterBreaks(size_t breaks) const
{
    // `endsCR`: the byte before the current subtree is a CR, so an LF
    // starting it completes a pair.
    uint32_t node = root_;
    size_t offset = 0;
    bool endsCR = false;
    while (node) {
        const Node &n = nodes_[node];
        const Node &left = nodes_[n.left];
        const size_t leftBreaks = left.breaks + (endsCR && left.startsLF);
        if (n.left && breaks <= leftBreaks) {
            node = n.left;
            continue;
        }
        breaks -= leftBreaks;
        offset += left.bytes;
        const bool join = (n.left ? left.endsCR : endsCR) && n.pieceStartsLF;
        if (breaks <= join + n.pieceBreaks) {
            if (join && breaks == 1) return offset + 1;
            return offset + blocks_.BreakEndInside(n.piece, breaks - join - 1) - n.piece.startBytes;
        }
        breaks -= join + n.pieceBreaks;
        offset += n.piece.lengthBytes;
        endsCR = n.pieceEndsCR;
        node = n.right;
    }
    return offset;
}

size_t PieceTree::BreaksUpTo(size_t position) const
{
    uint32_t node = root_;
    size_t breaks = 0;
    bool endsCR = false;
    while (node) {
        const Node &n = nodes_[node];
        const Node &left = nodes_[n.left];
        if (n.left && position <= left.bytes) {
            node = n.left;
            continue;
        }
        breaks += left.breaks + (endsCR && left.startsLF);
        position -= left.bytes;
        const bool join = (n.left ? left.endsCR : endsCR) && n.pieceStartsLF;
        // A pair across the piece's start ends past its first byte; the
        // walk comes here after a CR only for a position beyond that CR's
        // piece, so it is past the LF.
        if (position <= n.piece.lengthBytes)
            return breaks + join + blocks_.BreaksInside({n.piece.block, n.piece.startBytes, BlockOffset(position)});
        breaks += join + n.pieceBreaks;
        position -= n.piece.lengthBytes;
        endsCR = n.pieceEndsCR;
        node = n.right;
    }
    return breaks;
}
