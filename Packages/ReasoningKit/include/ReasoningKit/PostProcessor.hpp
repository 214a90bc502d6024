// Dictation clean-up: one model exchange that removes filler words and fixes punctuation.
#pragma once

#include "ReasoningKit/Reasoner.hpp"

#include <Core/Clock.hpp>

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

namespace sayvelo {

/// Cleans up one transcript per `process` call within a time limit and never fails: errors and
/// time-outs become `failed`. Any thread; has no mutable state, so calls may overlap. Owned by
/// the dictation pipeline; the clock outlives it. Logs under the category "PostProcessor".
class PostProcessor {
public:
    struct Input {
        /// The raw transcript.
        std::string text;
        /// Copied unchanged into the request.
        std::string model;
        /// Sent as the request's system prompt, also when empty.
        std::string systemPrompt;
        /// Upper bound for the whole exchange.
        std::chrono::duration<double> timeout;
    };

    class Outcome {
    public:
        enum class Kind { Processed, Failed, Unchanged };
        /// The cleaned text, trimmed, different from the trimmed input.
        static Outcome processed(std::string text) { return {Kind::Processed, std::move(text)}; }
        /// The exchange failed or timed out; `reason` is the error's description.
        static Outcome failed(std::string reason) { return {Kind::Failed, std::move(reason)}; }
        /// Nothing to apply: empty input, empty reply or a reply equal to the input.
        static Outcome unchanged() { return {Kind::Unchanged, {}}; }

        Kind kind() const { return m_kind; }
        /// The cleaned text of `processed`, the reason of `failed`, empty for `unchanged`.
        const std::string &text() const { return m_text; }
        bool operator==(const Outcome &) const = default;

    private:
        Outcome(Kind kind, std::string text) : m_kind(kind), m_text(std::move(text)) {}
        Kind m_kind;
        std::string m_text;
    };

    /// The one clean-up prompt of the application.
    static constexpr std::string_view defaultSystemPrompt =
        "You clean up dictated text for insertion into another app.\n"
        "\n"
        "Rules:\n"
        "- Remove filler words (um, uh, like, you know, I mean).\n"
        "- Fix obvious punctuation and capitalisation.\n"
        "- Leave the user's meaning exactly as spoken. Do not add content,\n"
        "  do not answer questions, do not summarise, do not translate.\n"
        "- Return the cleaned text only — no preface, no quotes, no commentary.";

    /// `clock` times the limit.
    explicit PostProcessor(Clock &clock);

    /// Sends `input.text` to `reasoner` and waits for the reply, at most `input.timeout`
    /// (measured on the clock); on time-out or when `stop` is requested the exchange is
    /// cancelled and the outcome is `failed`. Blocks: call it from a worker thread.
    Outcome process(const Input &input, const Reasoner &reasoner, std::stop_token stop = {}) const;

private:
    Clock &m_clock;
};

} // namespace sayvelo
