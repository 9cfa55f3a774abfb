#include "undo_history.h"

#include <algorithm>
#include <exception>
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

void UndoHistory::makeRoomForStep()
{
    if (grouping_ && groupHasStep_) {
        // The change joins the group's step.
        Step &group = steps_[done_ - 1];
        if (group.size() == group.capacity()) group.reserve(2 * group.size() + 1);
        return;
    }
    if (steps_.capacity() <= done_) steps_.reserve(std::max(2 * steps_.capacity(), done_ + 1));
}

void UndoHistory::addStep(Step &&step) noexcept
{
    if (grouping_ && groupHasStep_) {
        steps_[done_ - 1].push_back(std::move(step.front()));  // in the room made for it
        return;
    }
    groupHasStep_ = grouping_;
    steps_.erase(steps_.begin() + long(done_), steps_.end());  // what was undone can no longer be redone
    if (savedAt_ > done_) savedAt_ = std::numeric_limits<size_t>::max();
    steps_.push_back(std::move(step));  // in the room made for it
    ++done_;
}

// Each edit is recorded before the text changes, with all it needs made
// first, and told of after: an allocation that fails leaves the text and
// the history as they were, and whoever hears of an edit finds it done.
TextEdit UndoHistory::Insert(TextStorage &text, size_t position, const char *data, size_t bytes, EditKind kind)
{
    if (bytes == 0) return {std::min(position, text.LengthBytes()), 0, 0};
    return insertStored(text, position, text.Store(data, bytes), kind);
}

TextEdit UndoHistory::insertStored(TextStorage &text, size_t position, const std::vector<ByteSpan> &spans,
                                   EditKind kind)
{
    size_t bytes = 0;
    for (const ByteSpan &span : spans) bytes += span.lengthBytes;
    const TextEdit edit{std::min(position, text.LengthBytes()), 0, bytes};
    if (bytes == 0) return edit;
    text.ReserveEdits(spans.size() + 1);
    Change *change = joined(kind, edit);
    Step step;
    if (change) {
        change->inserted.reserve(change->inserted.size() + spans.size());
    } else {
        makeRoomForStep();
        step.push_back({edit.positionBytes, {}, spans, 0, bytes, kind});
    }
    text.InsertSpans(edit.positionBytes, spans);
    if (change) {
        appendSpans(change->inserted, spans);
        change->insertedBytes += bytes;
    } else {
        addStep(std::move(step));
    }
    open_ = kind != EditKind::Other;
    return told(edit);
}

std::vector<TextEdit> UndoHistory::Replace(TextStorage &text, size_t position, size_t removedBytes, const char *data,
                                           size_t bytes, EditKind kind)
{
    return Replace(text, position, removedBytes, bytes ? text.Store(data, bytes) : std::vector<ByteSpan>(), kind);
}

std::vector<TextEdit> UndoHistory::Replace(TextStorage &text, size_t position, size_t removedBytes,
                                           const std::vector<ByteSpan> &stored, EditKind kind)
{
    std::vector<TextEdit> edits;
    if (removedBytes) edits.push_back(Erase(text, position, removedBytes, kind));
    if (!stored.empty()) {
        replacing_ = !edits.empty() && edits.front().removedBytes > 0;
        if (replacing_) open_ = true;
        try {
            edits.push_back(insertStored(text, position, stored, kind));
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
    const TextEdit edit{position, std::min(bytes, text.LengthBytes() - position), 0};
    if (edit.removedBytes == 0) return edit;
    const std::vector<ByteSpan> spans = text.SpansOf(position, edit.removedBytes);
    text.ReserveEdits(2);
    Change *change = joined(kind, edit);
    std::vector<ByteSpan> removed;
    Step step;
    if (change && kind == EditKind::Backspace) {
        removed = spans;
        appendSpans(removed, change->removed);
    } else if (change) {
        change->removed.reserve(change->removed.size() + spans.size());
    } else {
        makeRoomForStep();
        step.push_back({edit.positionBytes, spans, {}, edit.removedBytes, 0, kind});
    }
    text.Erase(position, edit.removedBytes);
    if (change && kind == EditKind::Backspace) {
        change->removed = std::move(removed);
        change->positionBytes = edit.positionBytes;
        change->removedBytes += edit.removedBytes;
    } else if (change) {
        appendSpans(change->removed, spans);
        change->removedBytes += edit.removedBytes;
    } else {
        addStep(std::move(step));
    }
    open_ = kind != EditKind::Other;
    return told(edit);
}

// A step's changes are all made even when one's listener raises: the first
// such exception is raised once the step is whole.
void UndoHistory::tell(const TextEdit &edit, std::vector<TextEdit> &edits, std::exception_ptr &failure) const
{
    edits.push_back(edit);  // in the room made for it
    try {
        told(edit);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
}

// A step's changes all made, or none: room for them first.
void UndoHistory::makeRoomForEdits(const Step &step, std::vector<TextEdit> &edits, TextStorage &text)
{
    size_t spans = 0;
    for (const Change &change : step) spans += change.removed.size() + change.inserted.size() + 4;
    text.ReserveEdits(spans);
    edits.reserve(2 * step.size());
}

std::vector<TextEdit> UndoHistory::Undo(TextStorage &text)
{
    std::vector<TextEdit> edits;
    if (!CanUndo()) return edits;
    const Step &step = steps_[done_ - 1];
    makeRoomForEdits(step, edits, text);
    --done_;
    std::exception_ptr failure;
    for (auto change = step.rbegin(); change != step.rend(); ++change) {
        if (change->insertedBytes) tell(text.Erase(change->positionBytes, change->insertedBytes), edits, failure);
        if (change->removedBytes) tell(text.InsertSpans(change->positionBytes, change->removed), edits, failure);
    }
    open_ = false;
    groupHasStep_ = false;
    if (failure) std::rethrow_exception(failure);
    return edits;
}

std::vector<TextEdit> UndoHistory::Redo(TextStorage &text)
{
    std::vector<TextEdit> edits;
    if (!CanRedo()) return edits;
    const Step &step = steps_[done_];
    makeRoomForEdits(step, edits, text);
    ++done_;
    std::exception_ptr failure;
    for (const Change &change : step) {
        if (change.removedBytes) tell(text.Erase(change.positionBytes, change.removedBytes), edits, failure);
        if (change.insertedBytes) tell(text.InsertSpans(change.positionBytes, change.inserted), edits, failure);
    }
    open_ = false;
    groupHasStep_ = false;
    if (failure) std::rethrow_exception(failure);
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
