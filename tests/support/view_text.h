// A text view's bytes for tests: the text it holds, and a storage holding
// given bytes to set in it.
#pragma once

#include "text_view.h"

#include <memory>
#include <string>

inline std::string textOf(const TextView &view) { return view.Text().Copy(0, view.LengthBytes()); }

inline std::shared_ptr<TextStorage> storageOf(const std::string &bytes)
{
    auto text = std::make_shared<TextStorage>();
    text->Append(bytes.data(), bytes.size());
    return text;
}
