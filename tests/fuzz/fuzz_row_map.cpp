// Fuzz target of the text view's row map. An input is a script of steps, each
// a byte choosing what it does and the bytes after it where and how much:
// measured rows of a run of lines (mostly alike, some tall), lines replaced
// as an edit replaces them, a new width (wrapped or not) or a new text.
//
// For any script: the map never crashes, and after every step it holds the
// rows that plain vectors changed the same way hold (row_map_check.h).
#include "row_map.h"
#include "row_map_check.h"
#include "fuzz_script.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class Script : public FuzzScript {
public:
    using FuzzScript::FuzzScript;
    size_t rows()
    {
        static const size_t tall[] = {255, 256, 300, 70000};
        const uint8_t b = byte();
        return b < 200 ? 1 + b % 3 : tall[b % 4];
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Script script(data, size);
    RowMap map(ModelBytesOfLines);
    RowMapModel model;
    for (int step = 0; !script.ended() && step < 24; ++step) {
        const size_t lines = model.rows.size();
        RowMapStep next{RowMapStep::Reset, 1 + script.number() % 600, {}, 0, 0};
        switch (script.byte() % 8) {
        case 0: next.kind = script.byte() % 2 ? RowMapStep::Wrap : RowMapStep::Unwrap; break;
        case 1: break;
        case 2:
        case 3:
            next.kind = RowMapStep::Replace;
            next.line = script.number() % (lines + 1);
            next.removedLines = script.number() % (lines + 1);
            next.insertedLines = script.number() % 300;
            break;
        default: {
            next.kind = RowMapStep::Measure;
            next.line = script.number() % (lines + 1);
            // Runs of alike rows, each broken by one other.
            const size_t count = 1 + script.number() % 1100;
            const size_t alike = script.rows(), other = script.rows(), every = 1 + script.byte();
            for (size_t i = 0; i < count; ++i) next.rowsOfLines.push_back(i % every == every - 1 ? other : alike);
            break;
        }
        }
        model.Apply(next, map);
        const std::string difference = RowMapDifference(map, model);
        if (!difference.empty()) {
            std::fprintf(stderr, "step %d: %s\n", step, difference.c_str());
            std::abort();
        }
    }
    return 0;
}
