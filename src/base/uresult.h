#pragma once

#include <string>
#include <utility>

namespace qm {

// The outcome of an operation whose failure the caller passes on or shows: success, or failure
// with the message that says what went wrong. Every layer returns its failures this way (files,
// links, endpoints, options of the command-line program); callers test it as a bool and prefix
// the message with what they were doing.
struct [[nodiscard]] CResult {
    bool Ok = false;
    std::string Message; // empty when Ok

    static CResult Success() { return {true, {}}; }
    static CResult Failure(std::string message) { return {false, std::move(message)}; }
    explicit operator bool() const { return Ok; }
};

} // namespace qm
