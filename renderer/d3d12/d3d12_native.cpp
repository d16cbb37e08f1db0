/*
 * Reports failed native calls and converts text between UTF-8 and UTF-16, measuring first and
 * converting second.
 */
#include "d3d12/d3d12_native.h"

#include "rhi/render_validity.h"

namespace Vesmer {

void d3d12ReportFailure(const char *call, HRESULT result) {
    renderReportFailure(call, static_cast<uint32_t>(result));
}

std::string d3d12Utf8(const wchar_t *text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The count includes the terminator, so 1 means empty text and 0 a failed conversion.
    if (bytes <= 1) {
        return {};
    }
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), bytes, nullptr, nullptr);
    // Drops the terminator that was written: "abc" measures 4 bytes and keeps 3.
    utf8.resize(static_cast<size_t>(bytes) - 1);
    return utf8;
}

std::wstring d3d12Utf16(const std::string &text) {
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (units <= 1) {
        return {};
    }
    std::wstring utf16(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, utf16.data(), units);
    utf16.resize(static_cast<size_t>(units) - 1);
    return utf16;
}

} // namespace Vesmer
