#include "journal_salvage.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The text a journal rebuilds, as stretches of its base and of the bytes the
// edits put in, for a base of any size that is never held: a file read on
// demand.
class Stretches {
public:
    explicit Stretches(size_t baseLength)
    {
        if (baseLength) parts_.push_back({false, 0, baseLength});
    }
    void Apply(const JournalEdit &edit)
    {
        if (edit.type == journal::RecordType::Snapshot) {
            parts_.clear();
            insert(0, edit.data, edit.bytes);
        } else if (edit.type == journal::RecordType::Insert) {
            insert(edit.position, edit.data, edit.bytes);
        } else {
            erase(edit.position, edit.bytes);
        }
    }
    // As SalvageJournal gives it: what was put in, a break for each stretch
    // of the base between.
    void Salvage(TextStorage &text, bool &whole) const
    {
        whole = true;
        bool baseBetween = false;
        for (const Part &part : parts_) {
            if (!part.inserted) {
                baseBetween = true;
                whole = false;
                continue;
            }
            if (baseBetween && text.LengthBytes()) text.Append("\r\n", 2);
            baseBetween = false;
            text.Append(inserted_.data() + part.start, part.bytes);
        }
    }

private:
    struct Part {
        bool inserted;
        size_t start;  // in the base, or in inserted_
        size_t bytes;
    };
    // The index of the part that starts at `position`, cutting one there.
    size_t cut(size_t position)
    {
        size_t at = 0, i = 0;
        for (; i < parts_.size() && at + parts_[i].bytes <= position; ++i) at += parts_[i].bytes;
        if (i == parts_.size() || at == position) return i;
        Part tail = parts_[i];
        parts_[i].bytes = position - at;
        tail.start += position - at;
        tail.bytes -= position - at;
        parts_.insert(parts_.begin() + std::ptrdiff_t(i) + 1, tail);
        return i + 1;
    }
    void insert(size_t position, const char *data, size_t bytes)
    {
        if (!bytes) return;
        const size_t i = cut(position);
        // Typing goes on where it left off: one part, not one a key.
        if (i > 0 && parts_[i - 1].inserted && parts_[i - 1].start + parts_[i - 1].bytes == inserted_.size()) {
            parts_[i - 1].bytes += bytes;
        } else {
            parts_.insert(parts_.begin() + std::ptrdiff_t(i), Part{true, inserted_.size(), bytes});
        }
        inserted_.append(data, bytes);
    }
    void erase(size_t position, size_t bytes)
    {
        const size_t from = cut(position), to = cut(position + bytes);
        parts_.erase(parts_.begin() + std::ptrdiff_t(from), parts_.begin() + std::ptrdiff_t(to));
    }

    std::vector<Part> parts_;
    std::string inserted_;
};

}  // namespace

JournalReplay SalvageJournal(const char *data, size_t bytes, TextStorage &text, bool &whole, size_t maxBaseBytes)
{
    whole = false;
    JournalHeader header;
    if (ReadJournalHeader(data, bytes, header) == JournalRefusal::None && header.readOnDemand) {
        // A base of any size: its length as the header tells it, or as long
        // as the file's text can be.
        size_t baseLength = 0;
        if (!JournalBaseLength(data, bytes, baseLength)) {
            JournalReplay nothing;
            nothing.header = header;
            return nothing;
        }
        Stretches stretches(baseLength);
        const JournalReplay replay = ReplayJournal(data, bytes, baseLength, [&](const std::vector<JournalEdit> &step) {
            for (const JournalEdit &edit : step) stretches.Apply(edit);
        });
        stretches.Salvage(text, whole);
        return replay;
    }
    // The edits are replayed onto a stand-in for the base, bytes that the
    // text's blocks tell apart from every byte an edit put in. Every line
    // break of a file may have become two bytes.
    size_t baseLength = 0;
    JournalReplay nothing;
    nothing.refusal = ReadJournalHeader(data, bytes, nothing.header);
    if (nothing.refusal != JournalRefusal::None || !JournalBaseLength(data, bytes, baseLength) ||
        baseLength > maxBaseBytes || baseLength / 2 > nothing.header.sizeBytes)
        return nothing;
    TextStorage replayed;
    for (size_t filled = 0; filled < baseLength;) {
        size_t room = 0;
        char *at = replayed.Room(1, baseLength - filled, room);
        room = std::min(room, baseLength - filled);
        std::memset(at, 0, room);
        replayed.Wrote(room);
        filled += room;
    }
    const std::vector<ByteSpan> base = replayed.SpansOf(0, baseLength);
    const JournalReplay replay = ReplayJournal(data, bytes, replayed);

    // The part of a span that lies outside the stand-in: spans of the base
    // come first in their blocks, so an edit's bytes can only follow them.
    auto insertedPart = [&base](ByteSpan span) {
        for (const ByteSpan &b : base) {
            if (b.block != span.block) continue;
            const BlockOffset baseEnd = b.startBytes + b.lengthBytes;
            if (span.startBytes + span.lengthBytes <= b.startBytes || span.startBytes >= baseEnd) continue;
            const BlockOffset end = span.startBytes + span.lengthBytes;
            span.lengthBytes = end > baseEnd ? end - baseEnd : 0;
            span.startBytes = baseEnd;
        }
        return span;
    };
    whole = true;
    bool baseBetween = false;
    for (const ByteSpan &span : replayed.SpansOf(0, replayed.LengthBytes())) {
        const ByteSpan inserted = insertedPart(span);
        if (inserted.lengthBytes < span.lengthBytes) baseBetween = true, whole = false;
        if (!inserted.lengthBytes) continue;
        if (baseBetween && text.LengthBytes()) text.Append("\r\n", 2);
        baseBetween = false;
        replayed.ForEachRunOf(inserted, [&](const char *data, size_t n) {
            text.Append(data, n);
            return true;
        });
    }
    return replay;
}
