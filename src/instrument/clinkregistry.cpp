/*
 * Turns endpoint text into ports, and builds the port list, from the link kinds registered here.
 * Each text goes to the first kind, in registration order, whose Claims accepts it. That kind's
 * Parse and MakePort then explain or build the port, and a text that no kind claims gets a message
 * naming the forms of the usable kinds. The port list walks the four places in enum order and
 * inserts the configured endpoints at ppConfigured before the kinds placed there, so each kind's
 * ListPorts sees every port already added. The registry owns its kinds for its whole life.
 */
#include "instrument/clinkregistry.h"

#include "base/unumtext.h"
#include "instrument/cdlllink.h"
#include "instrument/cstreamlink.h"

namespace qm {

namespace {

// "'x' is not an endpoint; write A, B or C": the forms of the kinds that could have been meant.
CResult NotAnEndpoint(std::string_view text, const std::vector<const CLinkKind*>& kinds) {
    // Only kinds usable in this build that write a form are offered, so with no such kind the
    // message stops at "is not an endpoint".
    std::vector<std::string> forms;
    for (const CLinkKind* kind : kinds)
        if (kind->UsableHere() && !kind->Form().empty())
            forms.push_back(kind->Form());
    std::string message = "'" + std::string(TrimBlanks(text)) + "' is not an endpoint";
    // The first form follows "; write ", the last one " or ", and any others ", ". With forms A, B
    // and C this gives "; write A, B or C", with A and B "; write A or B", and with A alone ";
    // write A".
    for (std::size_t i = 0; i < forms.size(); ++i)
        message += (i == 0 ? "; write " : i + 1 == forms.size() ? " or " : ", ") + forms[i];
    return CResult::Failure(message);
}

} // namespace

// Default for a kind with no written endpoint: any text handed to it is refused.
CResult CLinkKind::Parse(std::string_view text, std::string& /*endpoint*/) const {
    return CResult::Failure("'" + std::string(text) + "': no endpoint is written for this link");
}

CResult CLinkKind::MakePort(const std::string& endpoint, _sPortEntry& /*port*/) const {
    return CResult::Failure("'" + endpoint + "': no endpoint is written for this link");
}

// With lkNone the registry starts empty and the caller registers its own kinds.
CLinkRegistry::CLinkRegistry(TKinds kinds) {
    if (kinds == lkNone)
        return;
    // Messages name the forms in this order; the port list has its own (CLinkKind::Place).
    Register(std::make_unique<CTcpLinkKind>());
    // The serial kind gets the device lookup as a function and calls it each time it lists its
    // ports, so devices plugged in later show up in the next list.
    Register(std::make_unique<CSerialLinkKind>([] { return ListSerialDevices(); }));
    Register(std::make_unique<CDllLinkKind>(InstrumentLibrary()));
}

CLinkRegistry::~CLinkRegistry() = default;

// Returns the first claimant in registration order on the trimmed text, so a later kind with the
// same prefix never sees that text; returns nullptr when no kind claims it.
const CLinkKind* CLinkRegistry::Claimant(std::string_view text) const {
    text = TrimBlanks(text);
    for (const auto& kind : m_kinds)
        if (kind->Claims(text))
            return kind.get();
    return nullptr;
}

// The claimant parses the trimmed text; on no claimant, every kind is passed to NotAnEndpoint,
// which keeps only the usable kinds that have a form.
CResult CLinkRegistry::Parse(std::string_view text, std::string& endpoint) const {
    if (const CLinkKind* kind = Claimant(text))
        return kind->Parse(TrimBlanks(text), endpoint);
    std::vector<const CLinkKind*> kinds;
    for (const auto& kind : m_kinds)
        kinds.push_back(kind.get());
    return NotAnEndpoint(text, kinds);
}

CResult CLinkRegistry::MakePort(std::string_view text, _sPortEntry& port) const {
    std::string endpoint;
    if (CResult parsed = Parse(text, endpoint); !parsed)
        return parsed;
    // Parse only succeeds through a claimant, because NotAnEndpoint always fails, so Claimant
    // finds that kind again here and is not null.
    return Claimant(text)->MakePort(endpoint, port);
}

std::vector<_sPortEntry> CLinkRegistry::ListPorts(std::string_view configured,
                                                  std::vector<std::string>& warnings) const {
    std::vector<_sPortEntry> ports;
    // The configured endpoints go in before the ppConfigured kinds' own ports, so ports listed by
    // kinds at ppDevices (the serial devices) can see and skip the endpoints already named.
    for (const TPortPlace place : {ppBuiltIn, ppLibrary, ppConfigured, ppDevices}) {
        if (place == ppConfigured)
            AddConfigured(configured, ports, warnings);
        for (const auto& kind : m_kinds)
            if (kind->Place() == place)
                kind->ListPorts(ports);
    }
    return ports;
}

// Skips ppConfigured and every other place, so the device lookup of the serial kind is never
// called here.
std::vector<_sPortEntry> CLinkRegistry::ListBuiltInPorts() const {
    std::vector<_sPortEntry> ports;
    for (const auto& kind : m_kinds)
        if (kind->Place() == ppBuiltIn)
            kind->ListPorts(ports);
    return ports;
}

std::vector<std::string> CLinkRegistry::Notices() const {
    std::vector<std::string> notices;
    for (const auto& kind : m_kinds)
        if (std::string notice = kind->Notice(); !notice.empty())
            notices.push_back(std::move(notice));
    return notices;
}

void CLinkRegistry::AddConfigured(std::string_view configured, std::vector<_sPortEntry>& ports,
                                  std::vector<std::string>& warnings) const {
    std::vector<const CLinkKind*> configurable;
    for (const auto& kind : m_kinds)
        if (kind->Configurable())
            configurable.push_back(kind.get());
    while (!configured.empty()) {
        const auto semicolon = configured.find(';');
        const std::string_view item = TrimBlanks(configured.substr(0, semicolon));
        configured =
            semicolon == std::string_view::npos ? std::string_view{} : configured.substr(semicolon + 1);
        if (item.empty())
            continue;
        const CLinkKind* kind = Claimant(item);
        // A kind that lists its ports by itself (the instrument's library) is not named there.
        CResult made =
            kind != nullptr && kind->Configurable() ? CResult::Success() : NotAnEndpoint(item, configurable);
        std::string endpoint;
        _sPortEntry port;
        // The steps run in a chain, so the first failing step's message becomes the warning and
        // the item is left out.
        if (made)
            made = kind->Parse(item, endpoint);
        if (made)
            made = kind->MakePort(endpoint, port);
        if (!made) {
            warnings.push_back("Link.Endpoints: " + made.Message);
            continue;
        }
        ports.push_back(std::move(port));
    }
}

} // namespace qm
