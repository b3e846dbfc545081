#include "cli/clicommon.h"
#include "instrument/cdlllink.h"
#include "instrument/cstreamlink.h"
#include "model/uglobal.h"
#include "simulator/csimlink.h"

#include <iomanip>
#include <iostream>

// The interfaces in the order of the window's Device menu: the built-in simulator, the
// instrument's library, the settings' endpoints and the serial devices present. Each line gives
// what --link takes (nothing for the built-in simulator) and the description.
int CmdPorts(const GlobalValue& g, CliArgs args) {
    if (!args.empty())
        return UsageError("ports takes no arguments");
    auto line = [](const std::string& endpoint, const std::string& description) {
        std::cout << std::left << std::setw(28) << (endpoint.empty() ? "(no --link)" : endpoint) << " "
                  << description << "\n";
    };
    line("", CPortLink::kSimulatorDescription);

    const std::shared_ptr<CInstrumentLibrary> library = InstrumentLibrary();
    const std::vector<std::string> interfaces = library->ListInterfaces();
    for (std::size_t i = 0; i < interfaces.size(); ++i)
        line("dll:" + std::to_string(i), interfaces[i]);
    // Where no such library can be used (Linux) its absence is no news.
    if (!library->Load() && CInstrumentLibrary::UsableHere())
        std::cerr << "qm4750-cli: ports: " << library->GetError() << "\n";

    std::vector<std::string> warnings;
    for (const _sStreamInterface& stream :
         MakeStreamInterfaces(g.LinkEndpoints, ListSerialDevices(), warnings)) {
        const std::string& description = stream.Description;
        // "tcp://host:4750 (network)": the endpoint is the text before the blank.
        line(description.substr(0, description.find(' ')), description);
    }
    for (const std::string& warning : warnings)
        std::cerr << "qm4750-cli: settings: " << warning << "\n";
    return ExitOk;
}
