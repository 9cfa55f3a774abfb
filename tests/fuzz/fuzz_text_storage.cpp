// Fuzz target of the text storage. An input is an edit script: its first
// byte picks the size of the storage's blocks (tiny, so that block ends fall
// everywhere, CR LF pairs among them), then each step is an insertion, an
// erasure or an appended piece, at a place and of a length taken from the
// bytes that follow; inserted bytes come from the input too.
//
// For any script: the storage never crashes, and after every step it holds
// the bytes a plain string edited the same way holds, with the same lines.
#include "text_storage.h"
#include "text_storage_check.h"
#include "fuzz_script.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size)
{
    FuzzScript script(input, size);
    TextStorage text(1 + script.byte() % 32);
    std::string model;
    while (!script.ended()) {
        const uint8_t step = script.byte();
        const size_t position = script.number() % (model.size() + 1);
        const size_t count = script.byte() % 48;
        switch (step % 3) {
        case 0: {
            const std::string bytes = script.bytes(count);
            text.Insert(position, bytes.data(), bytes.size());
            model.insert(position, bytes);
            break;
        }
        case 1:
            text.Erase(position, count);
            model.erase(position, count);
            break;
        case 2: {
            const std::string bytes = script.bytes(count);
            text.Append(bytes.data(), bytes.size());
            model += bytes;
            break;
        }
        }
        const std::string difference = StorageDifference(text, model, true);
        if (!difference.empty()) {
            std::fprintf(stderr, "the storage differs from the plain text: %s\n", difference.c_str());
            std::abort();
        }
    }
    return 0;
}
