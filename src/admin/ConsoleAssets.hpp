#pragma once

#include <span>
#include <string_view>

namespace zd {

// A file of the console's pages, compiled into the program.
struct ConsoleAsset {
    std::string_view name;        // "index.html", "users.js" ...
    std::string_view contentType;
    std::string_view bytes;
};

// Every page file (made at build time from src/admin/pages/). noexcept.
std::span<const ConsoleAsset> ConsoleAssets() noexcept;

} // namespace zd
