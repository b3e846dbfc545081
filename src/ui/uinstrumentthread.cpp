#include "ui/uinstrumentthread.h"

#include "session/cinstrumentside.h"

#include <QSemaphore>

#include <memory>

TInstrumentThread::TInstrumentThread(CInstrumentSide& side, bool bThreaded, QObject* parent)
    : QObject(parent), m_side(side), m_threaded(bThreaded) {
    qRegisterMetaType<_sCycleRead>();
    if (!m_threaded)
        return;
    m_thread.setObjectName(QStringLiteral("Instrument"));
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
}

TInstrumentThread::~TInstrumentThread() {
    if (m_threaded && m_thread.isRunning()) {
        m_closing = true;
        m_thread.quit();
        m_thread.wait();
    }
}

void TInstrumentThread::Post(std::function<void(CInstrumentSide&)> job) {
    if (!m_threaded) {
        job(m_side);
        return;
    }
    if (m_closing)
        return;
    QMetaObject::invokeMethod(
        m_context,
        [this, job = std::move(job)] {
            // Once closing has begun only the rest state and the closing of the link are still done.
            if (!m_closing)
                job(m_side);
        },
        Qt::QueuedConnection);
}

void TInstrumentThread::RequestPorts() {
    Post([this](CInstrumentSide& side) {
        const auto names = side.PortNames();
        QStringList list;
        if (names)
            for (const std::string& name : *names)
                list.append(QString::fromUtf8(name.c_str()));
        emit PortsListed(list, names.has_value());
    });
}

void TInstrumentThread::RequestConnect(int port) {
    Post([this, port](CInstrumentSide& side) { emit ConnectDone(port, side.Connect(port)); });
}

void TInstrumentThread::RequestDisconnect() {
    Post([this](CInstrumentSide& side) { emit DisconnectDone(side.Disconnect()); });
}

void TInstrumentThread::RequestCycleRead() {
    Post([this](CInstrumentSide& side) { emit CycleRead(side.ReadCycle()); });
}

void TInstrumentThread::RequestCycleStart() {
    Post([this](CInstrumentSide& side) { emit CycleStarted(side.StartCycle()); });
}

bool TInstrumentThread::SetSampleCurrent(float currentMa) {
    Post([currentMa](CInstrumentSide& side) { side.SetSampleCurrent(currentMa); });
    return true;
}

bool TInstrumentThread::SelectSample(std::uint8_t channel) {
    Post([channel](CInstrumentSide& side) { side.SelectSample(channel); });
    return true;
}

bool TInstrumentThread::SetPid(std::uint8_t channel, float setPointK, float value) {
    Post([=](CInstrumentSide& side) { side.SetPid(channel, setPointK, value); });
    return true;
}

bool TInstrumentThread::SetTemperature(float setPointK) {
    Post([setPointK](CInstrumentSide& side) { side.SetTemperature(setPointK); });
    return true;
}

bool TInstrumentThread::SetMode(int mode) {
    Post([mode](CInstrumentSide& side) { side.SetMode(mode); });
    return true;
}

bool TInstrumentThread::Shutdown(std::chrono::milliseconds timeout) {
    if (!m_threaded)
        return m_side.Disconnect();
    if (m_closing || !m_thread.isRunning())
        return !m_side.IsOpen();
    m_closing = true;
    // The semaphore and the result outlive this call: the job may finish after the wait gave up.
    struct Outcome {
        QSemaphore done;
        std::atomic<bool> closed{false};
    };
    auto outcome = std::make_shared<Outcome>();
    QMetaObject::invokeMethod(
        m_context,
        [this, outcome] {
            outcome->closed = m_side.Disconnect();
            outcome->done.release();
        },
        Qt::QueuedConnection);
    const bool finished = outcome->done.tryAcquire(1, static_cast<int>(timeout.count()));
    m_thread.quit();
    m_thread.wait();
    return finished && outcome->closed;
}
