// The edits of a text, grouped into the steps that Undo takes back and Redo
// does again. Every edit goes through the history, which makes it on the
// storage and keeps, for each change, where the bytes it removed and the
// bytes it inserted are kept (spans of the byte blocks, which never change):
// undoing a paste of 100 MB, or redoing it, moves spans and copies no byte.
//
// A step is one change or several. Typing merges into one step, as text
// boxes do: typed text right after the text typed before, a Backspace just
// before the bytes the last one removed, a Delete at the place of the last
// one. Typing over a selection removes it in the same step. Any other edit
// (a paste, a cut, a drop) is a step of its own, and EndStep() makes the
// next edit start a new step (the caret moved, or the selection changed);
// a group of edits is one step.
//
// The save point is the step at which the text was last saved: undoing or
// redoing back to it gives the saved text again.
#pragma once

#include "text_storage.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <vector>

// What an edit was made by, for merging it with the one before.
enum class EditKind { Typing, Backspace, Delete, Other };

class UndoHistory {
public:
    TextEdit Insert(TextStorage &text, size_t position, const char *data, size_t bytes, EditKind kind);
    TextEdit Erase(TextStorage &text, size_t position, size_t bytes, EditKind kind);
    // Bytes put in place of others (a paste or typing over a selection): the
    // removal and the insertion are one change, whatever the kind.
    std::vector<TextEdit> Replace(TextStorage &text, size_t position, size_t removedBytes, const char *data,
                                  size_t bytes, EditKind kind);
    // The same with bytes the storage keeps already (TextStorage::Store).
    std::vector<TextEdit> Replace(TextStorage &text, size_t position, size_t removedBytes,
                                  const std::vector<ByteSpan> &stored, EditKind kind);
    // The next edit starts a new step.
    void EndStep() { open_ = false; }
    // The edits from BeginGroup() to EndGroup() are one step, whatever else
    // would end a step between them: text moved by a drag, taken from one
    // place and put at another.
    void BeginGroup();
    void EndGroup();

    bool CanUndo() const { return done_ > 0; }
    bool CanRedo() const { return done_ < steps_.size(); }
    // Takes back the last step done, or does again the last one undone;
    // answers the edits made on the storage, in the order they were made.
    std::vector<TextEdit> Undo(TextStorage &text);
    std::vector<TextEdit> Redo(TextStorage &text);

    // A new text: nothing to undo or redo, and the text as saved.
    void Clear();
    void SetSavePoint();
    bool AtSavePoint() const { return savedAt_ == done_; }
    // The text is not the one saved (a text taken back after a crash), and
    // no undo or redo leads to it.
    void ForgetSavePoint() { savedAt_ = size_t(-1); }

    // After each change the history makes on the storage and records, before
    // the next: an undo step of several changes is told change by change, so
    // that the inserted bytes can be read where the storage holds them then.
    // What it raises comes out of the edit, which is made and recorded all
    // the same, a whole undo step too.
    std::function<void(const TextEdit &edit)> onEdit;

private:
    struct Change {
        size_t positionBytes = 0;
        std::vector<ByteSpan> removed;  // what stood at the position before
        std::vector<ByteSpan> inserted;  // what stands there after
        size_t removedBytes = 0;
        size_t insertedBytes = 0;
        EditKind kind = EditKind::Other;
    };
    using Step = std::vector<Change>;

    // The change that an edit just made joins, or null when it starts a
    // step of its own.
    Change *joined(EditKind kind, const TextEdit &edit);
    // Room for one more step, made before the text changes: then a step is
    // added without fail, and redo beyond it is dropped.
    void makeRoomForStep();
    TextEdit insertStored(TextStorage &text, size_t position, const std::vector<ByteSpan> &spans, EditKind kind);
    void addStep(Step &&step) noexcept;
    void makeRoomForEdits(const Step &step, std::vector<TextEdit> &edits, TextStorage &text);
    void tell(const TextEdit &edit, std::vector<TextEdit> &edits, std::exception_ptr &failure) const;
    TextEdit told(const TextEdit &edit) const
    {
        if (onEdit && (edit.removedBytes || edit.insertedBytes)) onEdit(edit);
        return edit;
    }

    std::vector<Step> steps_;
    size_t done_ = 0;  // steps_[0, done_) are done, the rest undone
    bool open_ = false;  // the last step done may take more changes
    bool replacing_ = false;  // an insertion joins the removal just made
    bool grouping_ = false;  // between BeginGroup() and EndGroup()
    bool groupHasStep_ = false;  // the group's step is the last one done
    // The step count at the last save; past the end when it can no longer
    // be reached (its step was undone and then replaced).
    size_t savedAt_ = 0;
};
