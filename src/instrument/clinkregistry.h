#pragma once

#include "base/uresult.h"
#include "instrument/cframelink.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// One entry of the port list: an interface the program can connect to.
struct _sPortEntry {
    std::string Endpoint;             // what --link takes; "" for the built-in simulator, which needs none
    std::string Description;          // the Device menu's text
    std::unique_ptr<CFrameLink> Link; // a link with one interface (index 0), opened on connection
    // Why the last open of Link failed, worded to follow "cannot connect to ENDPOINT" (": ..." or
    // " (...)"); unset or "" when the link does not say.
    std::function<std::string()> OpenError;
};

// Where a kind's own ports stand in the port list. The endpoints named in the settings come
// between the instrument's library and the devices found on this machine.
enum TPortPlace { ppBuiltIn, ppLibrary, ppConfigured, ppDevices };

// One kind of link (the built-in simulator, TCP, a serial port, the instrument's library): how its
// endpoints are written, which ports it lists by itself, and how a port of it is made. A new
// transport is a subclass and one Register call.
class CLinkKind {
public:
    virtual ~CLinkKind() = default;

    // How an endpoint of this kind is written ("tcp://HOST:PORT"), for the message that explains
    // a text no kind claims; "" when none is written.
    virtual std::string Form() const { return {}; }
    // Whether this build can reach links of this kind at all; only those are named in messages.
    virtual bool UsableHere() const { return true; }
    // Whether text is meant as an endpoint of this kind (its prefix), so that Parse explains a
    // mistake in it.
    virtual bool Claims(std::string_view /*text*/) const { return false; }
    // Whether its endpoints may be named in the settings (Link.Endpoints).
    virtual bool Configurable() const { return false; }
    // Reads an endpoint this kind claims into the text the port list and the run record show; a
    // failure says what is wrong with it.
    virtual CResult Parse(std::string_view text, std::string& endpoint) const;
    // The port of an endpoint Parse accepted. Nothing is opened yet.
    virtual CResult MakePort(const std::string& endpoint, _sPortEntry& port) const;

    // Where its own ports stand, and the ports themselves, appended to the list built so far
    // (which holds every earlier place).
    virtual TPortPlace Place() const { return ppDevices; }
    virtual void ListPorts(std::vector<_sPortEntry>& /*ports*/) const {}
    // Why this kind lists fewer ports than it would (a library that does not load), or "".
    virtual std::string Notice() const { return {}; }
};

// The kinds of link the program knows. Every program builds its links here: the port list of the
// window and of `qm4750-cli ports`, and the one endpoint of `qm4750-cli run --link` or the bridge.
class CLinkRegistry {
public:
    enum TKinds {
        lkNone,      // only what is registered later
        lkInstrument // TCP, serial ports (the devices of this machine) and the instrument's library
    };
    explicit CLinkRegistry(TKinds kinds = lkInstrument);
    CLinkRegistry(CLinkRegistry&&) noexcept = default;
    CLinkRegistry& operator=(CLinkRegistry&&) noexcept = default;
    ~CLinkRegistry();

    template <typename TKind> TKind& Register(std::unique_ptr<TKind> kind) {
        TKind& registered = *kind;
        m_kinds.push_back(std::move(kind));
        return registered;
    }

    // Reads an endpoint of any kind; a text no kind claims is refused with the forms there are.
    CResult Parse(std::string_view text, std::string& endpoint) const;
    // Parse, then the port of that endpoint.
    CResult MakePort(std::string_view text, _sPortEntry& port) const;

    // The port list in the Device menu's order: each kind's own ports by place (the built-in
    // simulator, the instrument's library), the endpoints of the settings text configured
    // (';'-separated, blanks around each ignored) where ppConfigured stands, then the devices
    // found. An endpoint that does not parse is left out with a line in warnings.
    std::vector<_sPortEntry> ListPorts(std::string_view configured, std::vector<std::string>& warnings) const;
    // Only the built-in ports (ppBuiltIn), nothing looked up: the list of a run before its --link.
    std::vector<_sPortEntry> ListBuiltInPorts() const;
    // The kinds' notices (CLinkKind::Notice), those that have one.
    std::vector<std::string> Notices() const;

private:
    const CLinkKind* Claimant(std::string_view text) const;
    void AddConfigured(std::string_view configured, std::vector<_sPortEntry>& ports,
                       std::vector<std::string>& warnings) const;

    std::vector<std::unique_ptr<CLinkKind>> m_kinds;
};

} // namespace qm
