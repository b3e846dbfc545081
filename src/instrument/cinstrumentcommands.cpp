/*
 * Rest state: mode 0 first, then PID channels 0 and 1, each result ignored.
 */
#include "instrument/cinstrumentcommands.h"

#include "instrument/cqm4750device.h"

namespace qm {

void PutToRest(CQm4750Device& device) {
    device.SetMode(0);
    device.SetPid(0, RestTemperatureK, RestPidValue);
    device.SetPid(1, RestTemperatureK, RestPidValue);
}

} // namespace qm
