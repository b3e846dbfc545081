#pragma once

#include "instrument/cframelink.h"
#include "instrument/clinkregistry.h"
#include "platform/ulibrary.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// The instrument's own frame-link library (PKLINK32.DLL, Windows, 32-bit), loaded when it is first
// needed: from the program's folder, else through the system's DLL search. Its seven functions are
// found by name (plain, or decorated as __stdcall exports are: _TxFrame@12), and called so that a
// library built __stdcall and one built __cdecl both work. The binary interface assumed:
//   int32_t GetIntrCount(int32_t* count);
//   int32_t GetIntrDescription(int32_t index, char* text);   256 bytes, zero-filled
//   uint8_t OpenIntr(int32_t index);                          non-zero on success
//   uint8_t CloseIntr(void);
//   int32_t PurgeIntr(void);
//   uint8_t TxFrame(uint8_t id, uint8_t length, const uint8_t* payload);
//   uint8_t RxFrame(int32_t timeout, uint8_t* statusA, uint8_t* statusB, uint8_t* id,
//                   uint8_t* length, uint8_t* payload);       payload: at most 128 bytes
// Results the program does not rely on are not read.
class CInstrumentLibrary {
public:
    static constexpr const char* kFileName = "PKLINK32.DLL";

    explicit CInstrumentLibrary(std::string fileName = kFileName);

    // Whether this build can use the library at all (the 32-bit Windows program).
    static bool UsableHere() { return Platform::CanCallAnyConvention(); }

    // Loads the library and finds its functions once; later calls give the first answer. A failure
    // names the file or the missing function (GetError()).
    bool Load();
    const std::string& GetError() const { return m_error; }
    const std::string& GetFileName() const { return m_fileName; }

    // The library's interfaces with their descriptions; empty (and GetError()) when it cannot be
    // loaded or lists none.
    std::vector<std::string> ListInterfaces();

    std::int32_t GetIntrCount();
    void GetIntrDescription(std::int32_t index, char* text);
    bool OpenIntr(std::int32_t index);
    bool CloseIntr();
    void PurgeIntr();
    bool TxFrame(std::uint8_t id, std::uint8_t length, const std::uint8_t* payload);
    bool RxFrame(std::int32_t timeout, std::uint8_t& statusA, std::uint8_t& statusB, std::uint8_t& id,
                 std::uint8_t& length, std::uint8_t* payload);

private:
    enum TFunction {
        fnGetIntrCount,
        fnGetIntrDescription,
        fnOpenIntr,
        fnCloseIntr,
        fnPurgeIntr,
        fnTxFrame,
        fnRxFrame,
        fnCount
    };
    std::uint32_t Call(TFunction fn, std::initializer_list<std::uint32_t> args);

    std::string m_fileName;
    Platform::CLibrary m_library;
    void* m_functions[fnCount] = {};
    bool m_tried = false;
    bool m_loaded = false;
    std::string m_error;
};

// The program's one instance of the instrument's library (the library keeps one connection for
// the whole process).
std::shared_ptr<CInstrumentLibrary> InstrumentLibrary();

// One interface of the instrument's library as a frame link with a single interface (index 0), for
// the port list: "--link dll:N" and the window's Device menu.
class CDllLink : public CFrameLink {
public:
    CDllLink(std::shared_ptr<CInstrumentLibrary> library, std::int32_t index);

    void GetIntrCount(std::int32_t& count) override { count = 1; }
    void GetIntrDescription(std::int32_t index, char* text) override;
    bool OpenIntr(std::int32_t index) override;
    bool CloseIntr() override;
    void PurgeIntr() override;
    bool TxFrame(std::uint8_t id, std::uint8_t length, const std::uint8_t* payload) override;
    bool RxFrame(std::uint32_t timeout, std::uint8_t& statusA, std::uint8_t& statusB, std::uint8_t& id,
                 std::uint8_t& length, std::uint8_t* payload) override;

    // Why the last open failed ("" when it did not).
    const std::string& GetLastError() const { return m_lastError; }

private:
    std::shared_ptr<CInstrumentLibrary> m_library;
    std::int32_t m_index;
    bool m_open = false;
    std::string m_lastError;
};

// "dll:N": interface N of the instrument's library. True when text has that form (index then
// holds N); a failure says what is wrong with a text that starts with "dll:".
bool IsDllEndpoint(std::string_view text);
bool ParseDllEndpoint(std::string_view text, std::int32_t& index, std::string& error);

// The instrument's library as a kind of link: its interfaces follow the built-in simulator in the
// port list; "dll:N" opens interface N. Not named in the settings: the library lists its own.
class CDllLinkKind : public CLinkKind {
public:
    explicit CDllLinkKind(std::shared_ptr<CInstrumentLibrary> library) : m_library(std::move(library)) {}

    std::string Form() const override { return "dll:N"; }
    bool UsableHere() const override { return CInstrumentLibrary::UsableHere(); }
    bool Claims(std::string_view text) const override { return IsDllEndpoint(text); }
    CResult Parse(std::string_view text, std::string& endpoint) const override;
    CResult MakePort(const std::string& endpoint, _sPortEntry& port) const override;
    TPortPlace Place() const override { return ppLibrary; }
    void ListPorts(std::vector<_sPortEntry>& ports) const override;
    // Where the library could be used, why it did not load; elsewhere its absence is no news.
    std::string Notice() const override;

private:
    std::shared_ptr<CInstrumentLibrary> m_library;
};

} // namespace qm
