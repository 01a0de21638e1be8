// Assembling a text (a citation, a note, a warning) from its pieces.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

namespace galmor {

/// The pieces joined in order, in a string allocated once at its final size.
inline std::string concat(std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    for (std::string_view piece : pieces) size += piece.size();
    std::string text(size, '\0');
    char* out = text.data();
    for (std::string_view piece : pieces) {
        if (!piece.empty()) std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
    }
    return text;
}

}  // namespace galmor
