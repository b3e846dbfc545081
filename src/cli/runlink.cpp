/*
 * Turns the run's link options into a connection, a pace and a silence check. ReadRunLinkOptions
 * fills _sRunLinkOptions from parsed arguments; OpenRunInstrument connects to port 0 with an empty
 * endpoint or to a port the registry makes; CRunClock supplies time and waits between ticks;
 * CRunLinkWatch takes each tick's result to report silence and decide when to give up.
 */
#include "cli/runlink.h"

#include "base/unumtext.h"
#include "cli/clicommon.h"
#include "instrument/clinkregistry.h"
#include "instrument/cportlink.h"
#include "instrument/cqm4750device.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

namespace qm {

CResult ReadRunLinkOptions(const ParsedArgs& parsed, const CLinkRegistry& links, _sRunLinkOptions& options) {
    if (const std::string* endpoint = parsed.Value("link")) {
        if (CResult read = links.Parse(*endpoint, options.Endpoint); !read)
            return read;
    }
    if (const std::string* text = parsed.Value("speed")) {
        const auto speed = ParseDouble(*text);
        // The negated range test also rejects NaN, since every comparison with NaN is false.
        if (!speed || !(*speed >= 0.001 && *speed <= 1e6)) {
            return CResult::Failure("--speed must be a number from 0.001 to 1000000");
        }
        options.Speed = *speed;
    }
    if (const std::string* text = parsed.Value("max-silence")) {
        const auto seconds = ParseInt32(*text);
        if (!seconds || *seconds < 1) {
            return CResult::Failure("--max-silence takes whole seconds from 1 upwards");
        }
        options.MaxSilenceSec = *seconds;
    }
    // Checked after both values were read, so a well-formed --speed without --link still fails.
    if (options.Endpoint.empty() && (parsed.Value("speed") || parsed.Value("max-silence")))
        return CResult::Failure("--speed and --max-silence go with --link");
    return CResult::Success();
}

// m_step is one timer period of instrument time in real nanoseconds: periodMs 500 at Speed 2 gives
// 500 * 1e6 / 2 = 250,000,000 ns; m_nextTick starts at now, so the first tick waits one step.
CRunClock::CRunClock(const _sRunLinkOptions& options, std::int64_t periodMs)
    : m_real(!options.Endpoint.empty()), m_periodMs(periodMs), m_realClock(options.Speed),
      m_nextTick(std::chrono::steady_clock::now()),
      m_step(std::chrono::nanoseconds(
          static_cast<std::int64_t>(static_cast<double>(periodMs) * 1e6 / options.Speed))) {}

std::int64_t CRunClock::NowMs() {
    return m_real ? m_realClock.NowMs() : m_virtual.NowMs();
}

void CRunClock::NextTick() {
    if (!m_real) {
        m_virtual.Advance(m_periodMs);
        return;
    }
    // A tick that overran (an instrument that did not answer) is not made up with a burst.
    const auto now = std::chrono::steady_clock::now();
    // After a 3 s stall with a 0.25 s step, the later of the two is now, so one tick runs at once
    // and spacing resumes from there instead of twelve ticks back to back.
    m_nextTick = std::max(m_nextTick + m_step, now);
    std::this_thread::sleep_until(m_nextTick);
}

CResult OpenRunInstrument(const _sRunLinkOptions& options, const CLinkRegistry& links, CPortLink& link,
                          const std::function<bool(std::int32_t port)>& connect) {
    if (options.Endpoint.empty()) {
        if (connect(0))
            return CResult::Success();
        return CResult::Failure("cannot connect to the built-in simulator");
    }
    _sPortEntry port;
    if (CResult made = links.MakePort(options.Endpoint, port); !made)
        return made;
    const std::int32_t index = link.AddPort(std::move(port));
    if (connect(index))
        return CResult::Success();
    // GetOpenError's text is appended directly after the endpoint name.
    return CResult::Failure("cannot connect to " + options.Endpoint + link.GetOpenError(index));
}

// A tick that read the state ends any silence, printing the recovery only if the silence had been
// reported; otherwise the first unanswered tick starts the timer, a report follows after
// kReportAfter, and GaveUp turns true once the silence exceeds the maximum.
void CRunLinkWatch::AfterTick(const _sTickResult& tick, const CQm4750Device& device) {
    const auto now = Clock::now();
    if (tick.bStateRead) {
        if (m_reported) {
            const double seconds = std::chrono::duration<double>(now - m_silentSince).count();
            char text[64];
            std::snprintf(text, sizeof(text), "%.1f", seconds);
            std::cerr << "qm4750-cli: run: the instrument answers again after " << text << " s\n";
        }
        m_silent = m_reported = false;
        return;
    }
    if (!m_silent) {
        m_silent = true;
        m_silentSince = now;
    }
    if (!m_reported && now - m_silentSince >= kReportAfter) {
        m_reported = true;
        std::cerr << "qm4750-cli: run: the instrument does not answer (error bits "
                  << DescribeErrorFlags(device.GetErrorFlags()) << "); the run waits for it\n";
    }
    if (now - m_silentSince > m_maxSilence)
        m_gaveUp = true;
}

} // namespace qm
