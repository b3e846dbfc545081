#pragma once

#include <vector>

namespace qm {

class TMainForm;

// What a rehearsal prepares: the simulator's speed and the temperatures planned.
struct _sRehearsal {
    double Speed = 60.0;
    std::vector<double> Plan{300.0, 310.0, 320.0};
};

// Makes the window ready for a rehearsal on the built-in simulator, the way an operator would by
// hand through the window's own menu entries: connects to the simulator (port 1), sets its speed,
// copies its sample descriptions and plans the temperatures, so that Start runs a whole
// measurement. Nothing is planned when the measurement already holds temperatures (a restored
// recovery copy keeps its own plan). False when the simulator could not be connected.
bool PrepareRehearsal(TMainForm& form, const _sRehearsal& rehearsal = {});

} // namespace qm
