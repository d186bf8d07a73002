/*
 * Catalogue lookups through gettext for the domain in kDomain, plus a pattern filler that replaces
 * numbered or sequential %s and %d specifiers with text or number arguments; TrFormat and TrPlural
 * chain the lookup and the filler.
 */
#include "common/Translate.hpp"

#include <libintl.h>

#include <charconv>
#include <vector>

namespace zd {

namespace {
constexpr const char* kDomain = "Vornelle";

std::string ArgText(const FormatArg& arg)
{
    // A number is written with std::to_string, so %s with a number and %d with a text both print
    // the argument as it is.
    if (const auto* text = std::get_if<std::string>(&arg))
        return *text;
    return std::to_string(std::get<std::int64_t>(arg));
}
} // namespace

void BindCatalogue(const std::string& folder)
{
    bindtextdomain(kDomain, folder.c_str());
    // Texts pass through unchanged as 8-bit: no conversion of the catalogue.
    bind_textdomain_codeset(kDomain, "UTF-8");
    textdomain(kDomain);
}

std::string Tr(const char* text)
{
    // An empty msgid would make gettext return the catalogue's header entry, so null and empty
    // give an empty text.
    if (text == nullptr || *text == '\0')
        return {};
    return dgettext(kDomain, text);
}

std::string Format(std::string_view pattern, std::initializer_list<FormatArg> args)
{
    return FormatList(pattern, std::vector<FormatArg>(args));
}

std::string FormatList(std::string_view pattern, const std::vector<FormatArg>& list)
{
    std::string out;
    out.reserve(pattern.size() + 32);
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // A % as the last byte has nothing after it and is copied as is.
        if (c != '%' || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        if (pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // %[index:]type with type s or d.
        std::size_t j = i + 1;
        std::size_t index = next;
        std::size_t digitsEnd = j;
        // Worked case: "%1:s %s" with "a", "b", "c" gives "b c", because an explicit index moves
        // the sequential counter to index + 1.
        while (digitsEnd < pattern.size() && pattern[digitsEnd] >= '0' && pattern[digitsEnd] <= '9')
            ++digitsEnd;
        if (digitsEnd > j && digitsEnd < pattern.size() && pattern[digitsEnd] == ':') {
            std::from_chars(pattern.data() + j, pattern.data() + digitsEnd, index);
            j = digitsEnd + 1;
        }
        if (j < pattern.size() && (pattern[j] == 's' || pattern[j] == 'd') && index < list.size()) {
            out += ArgText(list[index]);
            next = index + 1;
            i = j;
            continue;
        }
        // Without a matching argument only the % is copied here; the loop then copies the index,
        // colon and letter, so the specifier stays as written.
        out += c;
    }
    return out;
}

std::string TrFormat(const char* pattern, std::initializer_list<FormatArg> args)
{
    return Format(Tr(pattern), args);
}

std::string TrPlural(const char* singular, const char* plural, std::uint64_t count,
                     std::initializer_list<FormatArg> more)
{
    const std::string pattern = dngettext(kDomain, singular, plural, static_cast<unsigned long>(count));
    // The count goes first so patterns reach it as %0:d and the further arguments start at index
    // 1.
    std::vector<FormatArg> args{static_cast<std::int64_t>(count)};
    args.insert(args.end(), more.begin(), more.end());
    return FormatList(pattern, args);
}

} // namespace zd
