#include "instrument/cinstrumentcommands.h"

namespace {
constexpr float RestTemperature = 300.0f;
constexpr float RestPidValue = 2.0f;
} // namespace

void PutToRest(CInstrumentCommands& commands) {
    commands.SetMode(0);
    commands.SetPid(0, RestTemperature, RestPidValue);
    commands.SetPid(1, RestTemperature, RestPidValue);
}
