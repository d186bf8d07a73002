#include "lib/openssl/OpenSslOwners.hpp"

#include <openssl/err.h>

namespace zd {

std::string OpenSslErrorText(const std::string& what)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return what;
    // The reason in words ("wrong version number"), with the library's code
    // for looking it up; the full error string when OpenSSL has no words.
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    if (const char* reason = ERR_reason_error_string(code))
        return what + ": " + reason + " (" + text + ")";
    return what + ": " + text;
}

} // namespace zd
