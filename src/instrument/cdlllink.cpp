/*
 * Binds the instrument's frame-link library to the program's link interface. CInstrumentLibrary
 * loads the library on first use, finds each of its seven functions under a plain or decorated
 * name, and forwards every call as 32-bit arguments through Platform::CallAnyConvention. CDllLink
 * presents one library interface as a single-interface CFrameLink and refuses frames until its
 * open succeeded. The "dll:N" parsing helpers and CDllLinkKind turn endpoint text and the
 * library's interface list into port entries whose open error reads the link's last failure.
 */
#include "instrument/cdlllink.h"

#include "base/unumtext.h"

#include <algorithm>
#include <cstring>

namespace qm {

namespace {
struct FunctionName {
    const char* Name;
    int Arguments;
};
// The order must match TFunction, since Load looks up kFunctions[i] for each enum value. Arguments
// gives the decorated suffix at 4 bytes per argument: TxFrame with 3 becomes "@12".
constexpr FunctionName kFunctions[] = {{"GetIntrCount", 1}, {"GetIntrDescription", 2}, {"OpenIntr", 1},
                                       {"CloseIntr", 0},    {"PurgeIntr", 0},          {"TxFrame", 3},
                                       {"RxFrame", 6}};

// Every argument travels as a uint32_t, so a pointer is passed as its address value cut to 32
// bits.
template <typename T> std::uint32_t Arg(T* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}
} // namespace

CInstrumentLibrary::CInstrumentLibrary(std::string fileName) : m_fileName(std::move(fileName)) {}

bool CInstrumentLibrary::Load() {
    // m_tried makes the first answer final: a failed load is never retried, and later calls return
    // the stored result.
    if (m_tried)
        return m_loaded;
    m_tried = true;
    // The load attempted here only swaps the message for the loader's own, which says where it
    // looked; a load that succeeds keeps the 32-bit message, and the result is false either way.
    if (!Platform::CanCallAnyConvention()) {
        m_error = m_fileName + " is a 32-bit Windows library; only the 32-bit Windows program can use it";
        // Still say where it would be looked for on a system that has none.
        std::string why;
        if (!m_library.Load(m_fileName, why))
            m_error = why;
        return false;
    }
    if (!m_library.Load(m_fileName, m_error))
        return false;
    for (int i = 0; i < fnCount; ++i) {
        const FunctionName& f = kFunctions[i];
        const std::string size = std::to_string(4 * f.Arguments);
        // Tries the plain name, then the two decorated forms; RxFrame with 6 arguments is tried as
        // "RxFrame", "_RxFrame@24", "RxFrame@24", and the first one found wins.
        for (const std::string& name : {std::string(f.Name), "_" + std::string(f.Name) + "@" + size,
                                        std::string(f.Name) + "@" + size}) {
            if ((m_functions[i] = m_library.Find(name)) != nullptr)
                break;
        }
        // One missing function fails the whole load, so m_loaded stays false for good.
        if (m_functions[i] == nullptr) {
            m_error =
                m_fileName + " has no function " + f.Name + "; is it the instrument's frame-link library?";
            return false;
        }
    }
    m_loaded = true;
    return true;
}

std::uint32_t CInstrumentLibrary::Call(TFunction fn, std::initializer_list<std::uint32_t> args) {
    return Platform::CallAnyConvention(m_functions[fn], args.begin(), static_cast<int>(args.size()));
}

std::int32_t CInstrumentLibrary::GetIntrCount() {
    if (!Load())
        return -1;
    // Starts at -1 so a library that leaves it unwritten reads as "none can be listed"; the call's
    // own result is not read.
    std::int32_t count = -1;
    Call(fnGetIntrCount, {Arg(&count)});
    return count;
}

void CInstrumentLibrary::GetIntrDescription(std::int32_t index, char* text) {
    if (!Load())
        return;
    // The library's own buffer, one byte more than it may fill, so that its text always ends.
    char buffer[CFrameLink::kDescriptionSize + 1] = {};
    Call(fnGetIntrDescription, {static_cast<std::uint32_t>(index), Arg(buffer)});
    // Copies at most kDescriptionSize bytes, and the next line forces the last byte to zero, so a
    // 300-character description arrives as 255 characters and its zero.
    std::memcpy(text, buffer, std::min<std::size_t>(std::strlen(buffer) + 1, CFrameLink::kDescriptionSize));
    text[CFrameLink::kDescriptionSize - 1] = 0;
}

std::vector<std::string> CInstrumentLibrary::ListInterfaces() {
    std::vector<std::string> list;
    const std::int32_t count = GetIntrCount();
    // A count far beyond any machine's USB ports is a broken answer, not a list to build.
    for (std::int32_t i = 0; i < std::min<std::int32_t>(count, 64); ++i) {
        char text[CFrameLink::kDescriptionSize] = {};
        GetIntrDescription(i, text);
        list.emplace_back(text);
    }
    return list;
}

bool CInstrumentLibrary::OpenIntr(std::int32_t index) {
    // The open, close, transmit and receive functions return uint8_t, so only the low byte of the
    // 32-bit result is tested.
    return Load() && (Call(fnOpenIntr, {static_cast<std::uint32_t>(index)}) & 0xFF) != 0;
}

bool CInstrumentLibrary::CloseIntr() {
    return Load() && (Call(fnCloseIntr, {}) & 0xFF) != 0;
}

void CInstrumentLibrary::PurgeIntr() {
    if (Load())
        Call(fnPurgeIntr, {});
}

bool CInstrumentLibrary::TxFrame(std::uint8_t id, std::uint8_t length, const std::uint8_t* payload) {
    return Load() && (Call(fnTxFrame, {id, length, Arg(payload)}) & 0xFF) != 0;
}

bool CInstrumentLibrary::RxFrame(std::int32_t timeout, std::uint8_t& statusA, std::uint8_t& statusB,
                                 std::uint8_t& id, std::uint8_t& length, std::uint8_t* payload) {
    if (!Load())
        return false;
    // Twice the promised size, so that a library that writes past 128 bytes harms nothing; a
    // length beyond 128 is refused.
    std::uint8_t buffer[2 * CFrameLink::kMaxRxPayload] = {};
    std::uint8_t a = 0, b = 0, replyId = 0, replyLength = 0;
    const bool ok = (Call(fnRxFrame, {static_cast<std::uint32_t>(timeout), Arg(&a), Arg(&b), Arg(&replyId),
                                      Arg(&replyLength), Arg(buffer)}) &
                     0xFF) != 0;
    // The caller's outputs are written only on success with a length of at most 128; otherwise
    // they keep their values.
    if (!ok || replyLength > CFrameLink::kMaxRxPayload)
        return false;
    statusA = a;
    statusB = b;
    id = replyId;
    length = replyLength;
    std::memcpy(payload, buffer, replyLength);
    return true;
}

// Created on the first call under the mutex, so concurrent first callers still share one instance.
std::shared_ptr<CInstrumentLibrary> InstrumentLibrary() {
    static std::mutex mutex;
    static std::shared_ptr<CInstrumentLibrary> library;
    std::lock_guard lock(mutex);
    if (!library)
        library = std::make_shared<CInstrumentLibrary>();
    return library;
}

// --- one interface as a link ---------------------------------------------------------------------

CDllLink::CDllLink(std::shared_ptr<CInstrumentLibrary> library, std::int32_t index)
    : m_library(std::move(library)), m_index(index) {}

// The link's single interface 0 maps onto library interface m_index; any other index leaves text
// untouched.
void CDllLink::GetIntrDescription(std::int32_t index, char* text) {
    if (index == 0)
        m_library->GetIntrDescription(m_index, text);
}

// The index is checked against the library's current count before opening: "dll:5" on a library
// listing 2 fails with "lists 2 interface(s); there is no interface 5", and a count of -1 prints
// as 0.
bool CDllLink::OpenIntr(std::int32_t index) {
    m_lastError.clear();
    if (index != 0)
        return false;
    if (!m_library->Load()) {
        m_lastError = m_library->GetError();
        return false;
    }
    const std::int32_t count = m_library->GetIntrCount();
    if (m_index < 0 || m_index >= count) {
        m_lastError = m_library->GetFileName() + " lists " + std::to_string(std::max(count, 0)) +
                      " interface(s); there is no interface " + std::to_string(m_index);
        return false;
    }
    m_open = m_library->OpenIntr(m_index);
    if (!m_open)
        m_lastError = m_library->GetFileName() + " could not open interface " + std::to_string(m_index);
    return m_open;
}

bool CDllLink::CloseIntr() {
    if (!m_open)
        return true;
    // If the library reports failure m_open stays true, so a later CloseIntr tries again.
    m_open = !m_library->CloseIntr();
    return !m_open;
}

void CDllLink::PurgeIntr() {
    if (m_open)
        m_library->PurgeIntr();
}

bool CDllLink::TxFrame(std::uint8_t id, std::uint8_t length, const std::uint8_t* payload) {
    return m_open && m_library->TxFrame(id, length, payload);
}

bool CDllLink::RxFrame(std::uint32_t timeout, std::uint8_t& statusA, std::uint8_t& statusB, std::uint8_t& id,
                       std::uint8_t& length, std::uint8_t* payload) {
    return m_open &&
           m_library->RxFrame(static_cast<std::int32_t>(timeout), statusA, statusB, id, length, payload);
}

bool IsDllEndpoint(std::string_view text) {
    return TrimBlanks(text).substr(0, 4) == "dll:";
}

bool ParseDllEndpoint(std::string_view text, std::int32_t& index, std::string& error) {
    const std::string_view trimmed = TrimBlanks(text);
    // The number is parsed from after the first four characters (clamped for short text) before
    // the prefix is checked; the range 0..63 matches the 64 entries ListInterfaces lists at most,
    // so "dll:64" fails.
    const auto number = ParseInt32(trimmed.substr(std::min<std::size_t>(4, trimmed.size())));
    if (!IsDllEndpoint(trimmed) || !number || *number < 0 || *number > 63) {
        error = "'" + std::string(trimmed) + "': write dll:N, N the interface of the instrument's library " +
                "(qm4750-cli ports lists them)";
        return false;
    }
    index = *number;
    return true;
}

// --- the kind of link ----------------------------------------------------------------------------

namespace {

_sPortEntry DllPort(std::shared_ptr<CInstrumentLibrary> library, std::int32_t index,
                    std::string description) {
    _sPortEntry port;
    port.Endpoint = "dll:" + std::to_string(index);
    port.Description = std::move(description);
    auto link = std::make_unique<CDllLink>(std::move(library), index);
    const CDllLink* dll = link.get();
    // Captures a raw pointer to the link that port.Link owns, so the text reflects the link's
    // latest open: empty when there is no error, otherwise ": " and the reason.
    port.OpenError = [dll] {
        return dll->GetLastError().empty() ? std::string() : ": " + dll->GetLastError();
    };
    port.Link = std::move(link);
    return port;
}

} // namespace

CResult CDllLinkKind::Parse(std::string_view text, std::string& endpoint) const {
    std::int32_t index = 0;
    std::string error;
    if (!ParseDllEndpoint(text, index, error))
        return CResult::Failure(error);
    // The endpoint is written back from the parsed number rather than from the text as typed.
    endpoint = "dll:" + std::to_string(index);
    return CResult::Success();
}

CResult CDllLinkKind::MakePort(const std::string& endpoint, _sPortEntry& port) const {
    std::int32_t index = 0;
    std::string error;
    if (!ParseDllEndpoint(endpoint, index, error))
        return CResult::Failure(error);
    port = DllPort(m_library, index, endpoint + " (" + m_library->GetFileName() + ")");
    return CResult::Success();
}

void CDllLinkKind::ListPorts(std::vector<_sPortEntry>& ports) const {
    const std::vector<std::string> interfaces = m_library->ListInterfaces();
    // The port index is the position in the list, which ListInterfaces caps at 64 entries, within
    // the range ParseDllEndpoint accepts.
    for (std::size_t i = 0; i < interfaces.size(); ++i)
        ports.push_back(DllPort(m_library, static_cast<std::int32_t>(i), interfaces[i]));
}

std::string CDllLinkKind::Notice() const {
    // Loading is attempted only where the library is usable, so elsewhere Notice is always empty.
    return UsableHere() && !m_library->Load() ? m_library->GetError() : std::string();
}

} // namespace qm
