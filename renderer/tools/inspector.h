#pragma once

#include <cstdint>
#include <string>

union SDL_Event;

namespace Vesmer {

class RenderCommandList;

// The developer overlay that F1 opens over the presented image. Least form: it is created and
// destroyed and keeps its settings file name; drawing records nothing.
class Inspector {
public:
    Inspector() = default;
    Inspector(const Inspector&) = delete;
    Inspector& operator=(const Inspector&) = delete;

    void setIniFilename(const std::string& path) { m_iniFilename = path; }
    const std::string& iniFilename() const { return m_iniFilename; }
    // True when the overlay took the event; it takes none while it draws nothing, but counts
    // what reached it.
    bool handleSDLEvent(SDL_Event* event) {
        (void)event;
        ++m_eventsSeen;
        return false;
    }
    uint32_t eventsSeen() const { return m_eventsSeen; }
    // Records the overlay into the present's open command list, its framebuffer bound.
    void draw(RenderCommandList* commandList) { (void)commandList; }

private:
    std::string m_iniFilename;
    uint32_t m_eventsSeen = 0;
};

} // namespace Vesmer
