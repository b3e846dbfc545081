#include "instrument/cinstrumentcommands.h"

void PutToRest(CInstrumentCommands& commands) {
    commands.SetMode(0);
    commands.SetPid(0, RestTemperatureK, RestPidValue);
    commands.SetPid(1, RestTemperatureK, RestPidValue);
}
