#pragma once

#include "common/Error.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace zd {

// A refused API request: the HTTP status, the text of the reply's "error"
// field and further fields of the reply (the current values of a stale
// edit). The console's routes throw it; Serve turns it into the reply.
class ApiError : public Error {
public:
    ApiError(int status, const std::string& message, nlohmann::json extra = nlohmann::json::object())
        : Error("EAdminRequest", message), status_(status), extra_(std::move(extra)) {}
    int Status() const noexcept { return status_; }
    const nlohmann::json& Extra() const noexcept { return extra_; }

private:
    int status_;
    nlohmann::json extra_;
};

} // namespace zd
