// Fuzz target of the journal's replay. An input is read two ways.
//
// As a journal: whatever it holds, replay never crashes, and the input cut
// where replay said its last good byte is replays to the same text, ending
// cleanly there; nor does salvage, without the base.
//
// As a script: its first bytes pick a damage (none, a cut, a flipped bit,
// zeros appended) and where; the rest are steps of edits, journaled. Replay
// of the damaged journal gives the text after the steps wholly before the
// damage, no more and no fewer.
#include "journal_encoder.h"
#include "journal_replay.h"
#include "journal_salvage.h"
#include "text_storage.h"
#include "fuzz_script.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void fail(const char *what)
{
    std::fprintf(stderr, "journal replay: %s\n", what);
    std::abort();
}

const std::string base = "ab\r\ncd";

JournalReplay replay(const std::string &bytes, std::string &text)
{
    TextStorage storage(5);
    storage.Append(base.data(), base.size());
    const JournalReplay replayed = ReplayJournal(bytes.data(), bytes.size(), storage);
    text = storage.Copy(0, storage.LengthBytes());
    return replayed;
}

void asJournal(const uint8_t *input, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(input), size);
    std::string text;
    const JournalReplay whole = replay(bytes, text);
    if (whole.goodBytes > size) fail("good bytes beyond the input");
    if (whole.refusal != JournalRefusal::None) return;
    std::string again;
    const JournalReplay cut = replay(bytes.substr(0, whole.goodBytes), again);
    if (cut.stop != ReplayStop::End || cut.steps != whole.steps || again != text)
        fail("the journal cut at its last good byte replays otherwise");
    // Without its base, it never takes a base length it claims beyond what
    // its file could give, and a salvage that applied no step gives nothing.
    TextStorage salvaged(5);
    bool wholeText = false;
    const JournalReplay salvage = SalvageJournal(bytes.data(), bytes.size(), salvaged, wholeText, size_t(1) << 20);
    if (salvage.steps == 0 && salvaged.LengthBytes() != 0) fail("salvage gave text from no step");
}

void asScript(const uint8_t *input, size_t size)
{
    FuzzScript script(input, size);
    const uint8_t damage = script.byte() % 4;
    const size_t where = script.number();
    JournalHeader header;
    header.salt[0] = script.byte();
    JournalEncoder encoder(header);
    TextStorage live(3);
    live.Append(base.data(), base.size());
    std::vector<std::string> texts{base};
    std::vector<size_t> ends{encoder.Bytes().size()};
    while (!script.ended()) {
        if (script.byte() % 8 == 0) {
            encoder.Snapshot(live);  // a step of its own
        } else {
            for (int edits = 1 + script.byte() % 4; edits > 0; --edits) {
                const uint8_t kind = script.byte();
                const size_t position = script.number() % (live.LengthBytes() + 1);
                const size_t count = script.byte() % 40;
                if (kind % 2) {
                    encoder.Edit(live.Erase(position, count), live);
                } else {
                    const std::string bytes = script.bytes(count);
                    encoder.Edit(live.Insert(position, bytes.data(), bytes.size()), live);
                }
            }
            encoder.EndStep(live.LengthBytes());
        }
        texts.push_back(live.Copy(0, live.LengthBytes()));
        ends.push_back(encoder.Bytes().size());
    }

    std::string bytes = encoder.Bytes();
    size_t damagedAt = bytes.size();
    if (damage == 1) {
        damagedAt = where % (bytes.size() + 1);
        bytes.resize(damagedAt);
    } else if (damage == 2) {
        damagedAt = where % bytes.size();
        bytes[damagedAt] = char(bytes[damagedAt] ^ (1 << (where >> 13)));
    } else if (damage == 3) {
        bytes.append(1 + where % 64, '\0');
    }
    std::string text;
    const JournalReplay replayed = replay(bytes, text);
    if (damagedAt < ends[0]) {
        if (damage == 2 && replayed.refusal == JournalRefusal::None) fail("a damaged header is taken");
        return;
    }
    if (replayed.refusal != JournalRefusal::None) fail("a good header is refused");
    size_t steps = 0;
    while (steps + 1 < ends.size() && ends[steps + 1] <= damagedAt) ++steps;
    if (replayed.steps != steps || replayed.goodBytes != ends[steps])
        fail("replay stops elsewhere than before the damage");
    if (text != texts[steps]) fail("the replayed text is not the journaled one");
    if ((replayed.stop == ReplayStop::End) != (damage == 0 || (damage == 1 && damagedAt == ends[steps])))
        fail("replay ends cleanly on a damaged journal, or not on a whole one");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size)
{
    asJournal(input, size);
    asScript(input, size);
    return 0;
}
