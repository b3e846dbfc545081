/*
 * Edits one key of an INI text while leaving every other byte alone, and does the same to a file
 * through SetIniKeyInFile. The text is first split into line spans, with a trailing '\r' kept
 * outside each span. It is then scanned for the section header and the key. The first matching key
 * line in that section has only its value replaced. Otherwise the entry goes after the section's
 * last non-blank line, or into a new section appended at the end. The file form reads the whole
 * file when it exists, edits the text and writes it back atomically.
 */
#include "model/uinifile.h"

#include "base/unumtext.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace qm {

namespace {
// Compares lengths first, so "Tmin" and "Tmin2" differ. The cast to unsigned char keeps
// std::tolower defined for bytes above 127.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

struct Line {
    std::size_t Begin; // offset of the first character
    std::size_t End;   // offset of the line end (or the end of the text)
};
} // namespace

void SetIniKeyInText(std::string& text, std::string_view section, std::string_view key,
                     std::string_view value) {
    std::vector<Line> lines;
    // A last line without '\n' ends at the text's end. A text ending in '\n' adds no empty final
    // line, because pos then equals the size.
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::size_t contentEnd = end;
        if (contentEnd > pos && text[contentEnd - 1] == '\r')
            --contentEnd;
        lines.push_back({pos, contentEnd});
        pos = end + 1;
    }
    // Any CRLF in the text makes inserted lines use CRLF; otherwise, and for an empty text, they
    // use '\n'.
    const std::string newline = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";

    bool inSection = false;
    std::size_t insertAt = std::string::npos; // after the last non-blank line of the section
    for (const Line& line : lines) {
        const std::string_view content =
            TrimBlanks(std::string_view(text).substr(line.Begin, line.End - line.Begin));
        // A line starting with '[' and holding a ']' is a header. The first header after the
        // wanted section ends the scan, so only the first section with that name is searched.
        if (content.size() >= 2 && content.front() == '[' && content.find(']') != std::string_view::npos) {
            if (inSection)
                break;
            inSection = SameName(TrimBlanks(content.substr(1, content.find(']') - 1)), section);
            if (inSection)
                insertAt = line.End;
            continue;
        }
        if (!inSection || content.empty())
            continue;
        // Comment lines count as section content, so a new key lands after a trailing comment of
        // the section too.
        insertAt = line.End;
        if (content.front() == ';' || content.front() == '#')
            continue;
        const auto eq = content.find('=');
        if (eq != std::string_view::npos && SameName(TrimBlanks(content.substr(0, eq)), key)) {
            // Replace the value after '=', keeping the key as written and the blank after '='.
            const std::size_t eqPos = text.find('=', line.Begin);
            std::size_t valueBegin = eqPos + 1;
            while (valueBegin < line.End && (text[valueBegin] == ' ' || text[valueBegin] == '\t'))
                ++valueBegin;
            // Stops at the span's end, before any '\r'. For example "Timer1000TimeOut = 1000\r"
            // with value 500 becomes "Timer1000TimeOut = 500\r".
            text.replace(valueBegin, line.End - valueBegin, value);
            return;
        }
    }
    const std::string entry = std::string(key) + "=" + std::string(value);
    if (insertAt != std::string::npos) {
        // Inserting at the last section line's end offset puts newline plus entry before that
        // line's own line end, so the file's last line ending stays last.
        text.insert(insertAt, newline + entry);
        return;
    }
    // For a missing section, a text such as "a=1" becomes "a=1\n\n[S]\nk=v\n": the line is ended,
    // a blank separator is added, then the new section follows. An empty text gets neither.
    if (!text.empty() && text.back() != '\n')
        text += newline;
    if (!text.empty())
        text += newline;
    text += "[" + std::string(section) + "]" + newline + entry + newline;
}

FileResult SetIniKeyInFile(const std::filesystem::path& path, std::string_view section, std::string_view key,
                           std::string_view value) {
    std::string text;
    std::error_code ec;
    // An error from exists counts as a missing file, so the write then creates one. The read is
    // given a 16 MiB (16 << 20 byte) limit.
    if (std::filesystem::exists(path, ec)) {
        // An existing file that cannot be read is left alone rather than replaced by one key.
        if (FileResult read = ReadWholeFile(path, text, std::size_t{16} << 20); !read)
            return read;
    }
    SetIniKeyInText(text, section, key, value);
    return WriteFileAtomically(path, text);
}

} // namespace qm
