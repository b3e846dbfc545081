#include "ui/urehearsal.h"

#include "model/uglobal.h"
#include "ui/umainform.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>

#include <cmath>

namespace qm {

namespace {
QAction* ActionWithData(QMenu* menu, double value) {
    if (menu == nullptr)
        return nullptr;
    for (QAction* action : menu->actions())
        if (action->data().isValid() && std::abs(action->data().toDouble() - value) < 1e-9)
            return action;
    return nullptr;
}
} // namespace

bool PrepareRehearsal(TMainForm& form, const _sRehearsal& rehearsal) {
    // The built-in simulator is always the first port.
    QAction* simulator = nullptr;
    for (QAction* action : form.PortMenu()->actions())
        if (action->objectName() == QLatin1String("Port0"))
            simulator = action;
    if (simulator == nullptr)
        return false;
    if (!simulator->isChecked())
        simulator->trigger();
    if (!simulator->isChecked())
        return false;

    if (QAction* speed = ActionWithData(form.SpeedMenu(), rehearsal.Speed); speed && !speed->isChecked())
        speed->trigger();
    if (QAction* copy = form.findChild<QAction*>(QStringLiteral("CopySimulatorSamples1"))) {
        copy->trigger();
        // What the copy changed is no news at the start of a rehearsal: keep the window clear for F5.
        delete form.findChild<QMessageBox*>(QStringLiteral("InformationBox"));
    }
    if (form.Global().MeasureData.GetTemperatureCount() == 0)
        form.PlanTemperatures(rehearsal.Plan);
    return true;
}

} // namespace qm
