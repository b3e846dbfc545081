#pragma once

#include <QString>
#include <QWidget>

namespace qm {

// Pictures for a person to look at, saved only when QM_SCREENSHOT_DIR names a folder.
inline bool ScreenshotsWanted() {
    return qEnvironmentVariableIsSet("QM_SCREENSHOT_DIR");
}

inline void SaveScreenshot(QWidget& widget, const QString& name) {
    if (ScreenshotsWanted())
        widget.grab().save(qEnvironmentVariable("QM_SCREENSHOT_DIR") + QLatin1Char('/') + name);
}

} // namespace qm
