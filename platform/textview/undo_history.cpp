#include "undo_history.h"

#include <algorithm>
#include <limits>

namespace {

// Adds spans after others, a span that continues the last one in its block
// lengthening it: a typed word is one span however many keys it took.
void appendSpans(std::vector<ByteSpan> &to, const std::vector<ByteSpan> &spans)
{
    for (const ByteSpan &span : spans) {
        if (!to.empty() && to.back().block == span.block &&
            to.back().startBytes + to.back().lengthBytes == span.startBytes)
            to.back().lengthBytes += span.lengthBytes;
        else to.push_back(span);
    }
}

}  // namespace

UndoHistory::Change *UndoHistory::joined(EditKind kind, const TextEdit &edit)
{
    if (!open_ || done_ == 0 || steps_[done_ - 1].empty()) return nullptr;
    Change &last = steps_[done_ - 1].back();
    if (replacing_) return &last;
    if (kind != last.kind) return nullptr;
    bool joins = false;
    switch (kind) {
    // Typing goes on where the typed text (or the selection it replaced) ends.
    case EditKind::Typing:
        joins = edit.insertedBytes && last.positionBytes + last.insertedBytes == edit.positionBytes;
        break;
    // Backspace removes what stands just before the bytes removed last.
    case EditKind::Backspace:
        joins =
            edit.removedBytes && !last.insertedBytes && edit.positionBytes + edit.removedBytes == last.positionBytes;
        break;
    // Delete removes what now stands where the bytes removed last stood.
    case EditKind::Delete:
        joins = edit.removedBytes && !last.insertedBytes && edit.positionBytes == last.positionBytes;
        break;
    case EditKind::Other: break;
    }
    return joins ? &last : nullptr;
}

UndoHistory::Step &UndoHistory::stepForNewChange()
{
    if (grouping_ && groupHasStep_) return steps_[done_ - 1];
    groupHasStep_ = grouping_;
    steps_.resize(done_);  // what was undone can no longer be redone
    if (savedAt_ > done_) savedAt_ = std::numeric_limits<size_t>::max();
    steps_.emplace_back();
    ++done_;
    return steps_.back();
}

TextEdit UndoHistory::Insert(TextStorage &text, size_t position, const char *data, size_t bytes, EditKind kind)
{
    const TextEdit edit = told(text.Insert(position, data, bytes));
    if (edit.insertedBytes == 0) return edit;
    const std::vector<ByteSpan> spans = text.SpansOf(edit.positionBytes, edit.insertedBytes);
    if (Change *change = joined(kind, edit)) {
        appendSpans(change->inserted, spans);
        change->insertedBytes += edit.insertedBytes;
    } else {
        stepForNewChange().push_back({edit.positionBytes, {}, spans, 0, edit.insertedBytes, kind});
    }
    open_ = kind != EditKind::Other;
    return edit;
}

std::vector<TextEdit> UndoHistory::Replace(TextStorage &text, size_t position, size_t removedBytes, const char *data,
                                           size_t bytes, EditKind kind)
{
    std::vector<TextEdit> edits;
    if (removedBytes) edits.push_back(Erase(text, position, removedBytes, kind));
    if (bytes) {
        replacing_ = !edits.empty() && edits.front().removedBytes > 0;
        if (replacing_) open_ = true;
        try {
            edits.push_back(Insert(text, position, data, bytes, kind));
        } catch (...) {
            replacing_ = false;
            open_ = kind != EditKind::Other;
            throw;
        }
        replacing_ = false;
    }
    return edits;
}

TextEdit UndoHistory::Erase(TextStorage &text, size_t position, size_t bytes, EditKind kind)
{
    position = std::min(position, text.LengthBytes());
    const std::vector<ByteSpan> spans = text.SpansOf(position, bytes);
    const TextEdit edit = told(text.Erase(position, bytes));
    if (edit.removedBytes == 0) return edit;
    Change *change = joined(kind, edit);
    if (change && kind == EditKind::Backspace) {
        std::vector<ByteSpan> removed = spans;
        appendSpans(removed, change->removed);
        change->removed = std::move(removed);
        change->positionBytes = edit.positionBytes;
        change->removedBytes += edit.removedBytes;
    } else if (change) {
        appendSpans(change->removed, spans);
        change->removedBytes += edit.removedBytes;
    } else {
        stepForNewChange().push_back({edit.positionBytes, spans, {}, edit.removedBytes, 0, kind});
    }
    open_ = kind != EditKind::Other;
    return edit;
}

std::vector<TextEdit> UndoHistory::Undo(TextStorage &text)
{
    std::vector<TextEdit> edits;
    if (!CanUndo()) return edits;
    const Step &step = steps_[--done_];
    for (auto change = step.rbegin(); change != step.rend(); ++change) {
        if (change->insertedBytes) edits.push_back(told(text.Erase(change->positionBytes, change->insertedBytes)));
        if (change->removedBytes) edits.push_back(told(text.InsertSpans(change->positionBytes, change->removed)));
    }
    open_ = false;
    groupHasStep_ = false;
    return edits;
}

std::vector<TextEdit> UndoHistory::Redo(TextStorage &text)
{
    std::vector<TextEdit> edits;
    if (!CanRedo()) return edits;
    const Step &step = steps_[done_++];
    for (const Change &change : step) {
        if (change.removedBytes) edits.push_back(told(text.Erase(change.positionBytes, change.removedBytes)));
        if (change.insertedBytes) edits.push_back(told(text.InsertSpans(change.positionBytes, change.inserted)));
    }
    open_ = false;
    groupHasStep_ = false;
    return edits;
}

void UndoHistory::BeginGroup()
{
    open_ = false;
    grouping_ = true;
    groupHasStep_ = false;
}

void UndoHistory::EndGroup()
{
    grouping_ = false;
    open_ = false;
}

void UndoHistory::Clear()
{
    steps_.clear();
    done_ = 0;
    open_ = false;
    groupHasStep_ = false;
    savedAt_ = 0;
}

void UndoHistory::SetSavePoint()
{
    savedAt_ = done_;
    // What is typed after a save is a step of its own, so that undoing it
    // comes back to the saved text.
    open_ = false;
}
