#include "cli/clicommon.h"
#include "instrument/clinkregistry.h"
#include "model/uglobal.h"
#include "simulator/csimclock.h"
#include "simulator/csimlink.h"

#include <iomanip>
#include <iostream>

namespace qm {

// The interfaces in the order of the window's Device menu: the built-in simulator, the
// instrument's library, the settings' endpoints and the serial devices present. Each line gives
// what --link takes (nothing for the built-in simulator) and the description.
int CmdPorts(const GlobalValue& g, CliArgs args) {
    if (!args.empty())
        return UsageError("ports takes no arguments");
    CVirtualClock clock;
    CLinkRegistry links;
    RegisterSimulatorLink(links, clock);
    std::vector<std::string> warnings;
    for (const _sPortEntry& port : links.ListPorts(g.LinkEndpoints, warnings)) {
        std::cout << std::left << std::setw(28) << (port.Endpoint.empty() ? "(no --link)" : port.Endpoint)
                  << " " << port.Description << "\n";
    }
    for (const std::string& notice : links.Notices())
        std::cerr << "qm4750-cli: ports: " << notice << "\n";
    for (const std::string& warning : warnings)
        std::cerr << "qm4750-cli: settings: " << warning << "\n";
    return ExitOk;
}

} // namespace qm
