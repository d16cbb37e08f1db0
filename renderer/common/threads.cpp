/*
 * Names and ranks the calling thread through the platform layer, after turning the argument into
 * what the system takes: a shortened name or a nice value.
 */
#include "common/threads.h"

#include "common/platform.h"

namespace Vesmer {

std::string platformThreadName(std::string_view utf8Name) {
    if (utf8Name.size() <= MaxThreadNameBytes) {
        return std::string(utf8Name);
    }
    // The byte at cut is the first one dropped. With 14 ASCII letters and then a two-byte
    // character, byte 15 is a continuation byte, so cut moves back to 14 and the whole character
    // goes.
    size_t cut = MaxThreadNameBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the sequence
    // that straddles the limit.
    while (cut > 0 && (static_cast<unsigned char>(utf8Name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return std::string(utf8Name.substr(0, cut));
}

void setCurrentThreadName(std::string_view utf8Name) {
    setPlatformThreadName(platformThreadName(utf8Name));
}

int niceValueOf(ThreadPriority priority) {
    switch (priority) {
    case ThreadPriority::Idle:
        return 19;
    case ThreadPriority::Lowest:
        return 10;
    case ThreadPriority::BelowNormal:
        return 5;
    case ThreadPriority::AboveNormal:
        return -5;
    case ThreadPriority::Highest:
        return -10;
    case ThreadPriority::Normal:
    default:
        return 0;
    }
}

bool setCurrentThreadPriority(ThreadPriority priority) {
    return setPlatformThreadNice(niceValueOf(priority));
}

} // namespace Vesmer
