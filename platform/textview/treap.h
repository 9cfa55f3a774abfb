// A sequence of items kept in a treap: a binary tree in sequence order,
// balanced by random priorities (from a fixed seed, so that its shape is the
// same every run). Its nodes live in one arena, node 0 standing for "none"
// with sums of nothing, and a node let go of is kept for the next on a free
// list threaded through the nodes themselves. Every node sums its subtree
// (`Node::Sum`); the tree is cut by a prefix of a measure the sums add up
// (bytes, lines) and joined again, and searched along one path.
//
// Running out of memory never leaves a tree in parts: an edit makes room for
// all the nodes it will make (Reserve) before it takes the tree apart, and
// from there on nothing allocates.
//
// `Node` derives from TreapLinks; `node.Sum(left, right)` sets its sums from
// its item and its children's sums (the "none" node for a missing child). A
// measure `By` has `static size_t Subtree(const Node &)` and `static size_t
// Own(const Node &)`, the node's sum and its own item's share of it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct TreapLinks {
    uint32_t left = 0;
    uint32_t right = 0;
    uint32_t priority = 0;
};

// Where a search goes on from a node.
enum class TreapStep { Left, Here, Right };

template <class Node> class Treap {
public:
    using NodeId = uint32_t;  // 0 is none

    Treap() : nodes_(1) {}

    const Node &operator[](NodeId id) const { return nodes_[id]; }
    // A node's item may change; Resum it and every node above it after.
    Node &operator[](NodeId id) { return nodes_[id]; }
    NodeId Root() const { return root_; }
    void SetRoot(NodeId root) { root_ = root; }
    // The sums of the whole sequence.
    const Node &Sums() const { return nodes_[root_]; }
    size_t Nodes() const { return nodes_.size() - 1 - freeNodes_; }
    // Bytes of the arena.
    size_t HeldBytes() const { return nodes_.capacity() * sizeof(Node); }
    // Every node, the free ones and "none" among them.
    const std::vector<Node> &Arena() const { return nodes_; }

    // Room for `nodes` new nodes: until they are made, New never fails.
    // The arena doubles, as a vector grows.
    void Reserve(size_t nodes)
    {
        size_t capacity = std::max<size_t>(nodes_.capacity(), 1);
        while (capacity - nodes_.size() + freeNodes_ < nodes) capacity *= 2;
        nodes_.reserve(capacity);
    }
    NodeId New(Node node)
    {
        // xorshift32: priorities need only be spread, and the same every run.
        random_ ^= random_ << 13;
        random_ ^= random_ >> 17;
        random_ ^= random_ << 5;
        NodeId id = free_;
        if (id) {
            free_ = nodes_[id].left;
            --freeNodes_;
            nodes_[id] = std::move(node);
        } else {
            id = NodeId(nodes_.size());
            nodes_.push_back(std::move(node));
        }
        Node &made = nodes_[id];
        made.left = made.right = 0;
        made.priority = random_;
        Resum(id);
        return id;
    }
    // Lets go of a subtree's nodes, without a stack: each node with a left
    // child is turned over to the right until the leftmost comes first.
    void Release(NodeId id)
    {
        while (id) {
            Node &node = nodes_[id];
            if (const NodeId left = node.left) {
                node.left = nodes_[left].right;
                nodes_[left].right = id;
                id = left;
                continue;
            }
            const NodeId next = node.right;
            node = Node();
            node.left = free_;
            free_ = id;
            ++freeNodes_;
            id = next;
        }
    }
    void Resum(NodeId id)
    {
        Node &node = nodes_[id];
        node.Sum(nodes_[node.left], nodes_[node.right]);
    }

    // The parts before and from `key` (a prefix of the measure `By`); a node
    // across it is cut by `cut(node, keyInNode)`, which shortens the node
    // to its head and answers a new node for the rest.
    template <class By, class Cut> std::pair<NodeId, NodeId> Split(NodeId id, size_t key, const Cut &cut)
    {
        if (!id) return {0, 0};
        const size_t leftKey = By::Subtree(nodes_[nodes_[id].left]);
        if (key <= leftKey) {
            const auto parts = Split<By>(nodes_[id].left, key, cut);
            nodes_[id].left = parts.second;
            Resum(id);
            return {parts.first, id};
        }
        key -= leftKey;
        const size_t own = By::Own(nodes_[id]);
        if (key >= own) {
            const auto parts = Split<By>(nodes_[id].right, key - own, cut);
            nodes_[id].right = parts.first;
            Resum(id);
            return {id, parts.second};
        }
        const NodeId tail = cut(id, key);
        const NodeId right = nodes_[id].right;
        nodes_[id].right = 0;
        Resum(id);
        return {id, Merge(tail, right)};
    }
    // The same where `key` falls between items (a node across it would stay
    // whole in the first part).
    template <class By> std::pair<NodeId, NodeId> Split(NodeId id, size_t key)
    {
        return Split<By>(id, key, [](NodeId, size_t) { return NodeId(0); });
    }
    NodeId Merge(NodeId left, NodeId right)
    {
        if (!left) return right;
        if (!right) return left;
        if (nodes_[left].priority > nodes_[right].priority) {
            const NodeId merged = Merge(nodes_[left].right, right);
            nodes_[left].right = merged;
            Resum(left);
            return left;
        }
        const NodeId merged = Merge(left, nodes_[right].left);
        nodes_[right].left = merged;
        Resum(right);
        return right;
    }

    // Walks down from the root as `step(node)` says (the caller counting
    // what it passes) to the node it answers Here for; none where the walk
    // falls off.
    template <class Step> NodeId Seek(const Step &step) const
    {
        for (NodeId id = root_; id;) {
            switch (step(nodes_[id])) {
            case TreapStep::Left: id = nodes_[id].left; break;
            case TreapStep::Here: return id;
            case TreapStep::Right: id = nodes_[id].right; break;
            }
        }
        return 0;
    }
    // The node whose item holds `key` (a prefix of the measure `By`), and
    // where its item starts; none beyond the end.
    template <class By> std::pair<NodeId, size_t> SeekBy(size_t key) const
    {
        size_t start = 0;
        const NodeId id = Seek([&](const Node &node) {
            const size_t leftKey = By::Subtree(nodes_[node.left]);
            if (key < start + leftKey) return TreapStep::Left;
            start += leftKey;
            if (key < start + By::Own(node)) return TreapStep::Here;
            start += By::Own(node);
            return TreapStep::Right;
        });
        return {id, start};
    }

private:
    std::vector<Node> nodes_;
    NodeId root_ = 0;
    NodeId free_ = 0;  // the first free node, the next in its `left`
    size_t freeNodes_ = 0;
    uint32_t random_ = 2463534242u;
};
