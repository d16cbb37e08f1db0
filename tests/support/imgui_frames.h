// Test kit: Dear ImGui frames without a backend. A test draws its windows inside
// frame(), feeds synthetic mouse, key and text input between frames, and reads
// back what the frame drew from Dear ImGui's draw data: the text runs (decoded
// from the font's glyph quads) and the filled rectangles, each with the window
// whose draw list holds it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

namespace fh_test {

// Text as drawn: the glyphs of one line of one draw list, with the spaces between
// them restored (the default font is monospaced).
struct DrawnText {
    std::string window;  // the draw list's owner: a window, "Parent/child_XXXXXXXX" or "##Background"
    std::string text;
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    uint32_t color = 0;  // of its first glyph, ImGui's packed ABGR
    // A glyph reaches past the left or right of the clip rectangle it is drawn
    // with (past its top or bottom is scrolling, not cutting).
    bool cut = false;
    float clipX0 = -1e9f, clipY0 = -1e9f, clipX1 = 1e9f, clipY1 = 1e9f;  // of its first glyph

    float centerX() const { return (x0 + x1) * 0.5f; }
    float centerY() const { return (y0 + y1) * 0.5f; }
};

// An axis-aligned filled rectangle (a frame, a button, a window background).
struct DrawnRect {
    std::string window;
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    uint32_t color = 0;
    float clipX0 = -1e9f, clipY0 = -1e9f, clipX1 = 1e9f, clipY1 = 1e9f;  // what of it shows

    float centerX() const { return (x0 + x1) * 0.5f; }
    float centerY() const { return (y0 + y1) * 0.5f; }
};

// What the current context's last rendered frame drew (its draw data, valid until the next new
// frame): for a context the test does not drive itself, such as a running inspector's.
std::vector<DrawnText> drawnTexts();
void readDrawData(std::vector<DrawnText>& texts, std::vector<DrawnRect>& rects,
                  std::vector<std::pair<std::string, std::vector<uint32_t>>>& listColors);

class ImGuiFrames {
public:
    using Draw = std::function<void()>;

    // A context of its own with the default font, every ImGui key mapped, no
    // settings file and a display of the given size.
    explicit ImGuiFrames(float width = 1600.0f, float height = 1000.0f);
    ~ImGuiFrames();
    ImGuiFrames(const ImGuiFrames&) = delete;
    ImGuiFrames& operator=(const ImGuiFrames&) = delete;

    // One frame with the input set so far, then the read-back of what it drew.
    void frame(const Draw& draw);
    void frames(int count, const Draw& draw);

    // Input for the frames that follow.
    void moveMouse(float x, float y);
    void setMouseDown(bool down);
    // Pointer to (x, y), press, release, then one frame more: four frames. The
    // first frame is long enough that a press is never taken for the second
    // click of a double click.
    void click(float x, float y, const Draw& draw);
    void click(const DrawnText& text, const Draw& draw) { click(text.centerX(), text.centerY(), draw); }
    void click(const DrawnRect& rect, const Draw& draw) { click(rect.centerX(), rect.centerY(), draw); }
    // Press at (x0, y0), move to (x1, y1) over a few frames, release.
    void drag(float x0, float y0, float x1, float y1, const Draw& draw);
    // The UTF-8 text as typed characters, in one frame.
    void type(const char* text, const Draw& draw);
    // One key (an ImGuiKey_ value) pressed for a frame and released in the next,
    // with Ctrl held when asked.
    void pressKey(ImGuiKey key, const Draw& draw, bool ctrl = false);

    // What the last frame drew.
    const std::vector<DrawnText>& texts() const { return m_texts; }
    const std::vector<DrawnRect>& rects() const { return m_rects; }
    // The first text run holding `text` in a draw list whose owner starts with
    // `window`, narrowed to the characters of `text`.
    std::optional<DrawnText> find(const std::string& text, const std::string& window = "") const;
    // The first run that is exactly `text`.
    std::optional<DrawnText> findWhole(const std::string& text, const std::string& window = "") const;
    // Like find and findWhole, but fail the test when the text is not drawn.
    DrawnText require(const std::string& text, const std::string& window = "") const;
    DrawnText requireWhole(const std::string& text, const std::string& window = "") const;
    bool shows(const std::string& text, const std::string& window = "") const { return find(text, window).has_value(); }
    // How many runs hold `text` (in windows starting with `window`).
    int count(const std::string& text, const std::string& window = "") const;
    // The filled rectangles in the style's frame colours (idle, hovered, active)
    // of the text's draw list whose vertical middle lies within its line, in
    // order of x.
    std::vector<DrawnRect> framesOnLineOf(const DrawnText& text) const;
    // The filled rectangles in the frame colours in draw lists whose owner starts
    // with `window`, in drawing order.
    std::vector<DrawnRect> frames(const std::string& window) const;
    // What is wrong with the layout of the windows whose draw lists' owners start
    // with `window`, one line each: a text cut at the side by its clip rectangle,
    // two texts that overlap, two frames (fields, buttons, boxes) that overlap, a
    // text that overlaps a frame without lying inside it (a label over a field).
    // Only the parts inside their clip rectangles count. Empty when nothing is.
    std::vector<std::string> layoutFaults(const std::string& window) const;
    // The place and size of the window (or child region) whose name, or a child
    // region's own part of it, starts with `window`, as the last frame left it;
    // nothing when there is none.
    std::optional<DrawnRect> windowRect(const std::string& window) const;
    // Its greatest vertical scroll (0 when its content fits), and a scroll to `y`
    // from the next frame on.
    float scrollLimit(const std::string& window) const;
    void scrollTo(const std::string& window, float y);

    // The layout check of a window at a display of the frames' size: the window
    // `window` lies inside the display; each of `parts` (the window itself or its
    // child regions) is scrolled from top to bottom, `step` pixels at a time, and at
    // every place the windows starting with `window` have no layoutFaults; each of
    // `labels` is shown whole (not cut) at some place. Failures are the test's.
    void expectLayoutFits(const std::string& window, const std::vector<std::string>& parts, float step,
                          const std::vector<std::string>& labels, const Draw& draw);
    // The vertex colours of the named draw list in the last frame.
    std::vector<uint32_t> vertexColors(const std::string& list) const;
    // Every text of the last frame, one per line, for failure messages.
    std::string dump() const;

private:
    void readBack();
    // One frame in which more time passes than a double click may take.
    void pause(const Draw& draw);

    ImGuiContext* m_context = nullptr;
    ImGuiContext* m_previous = nullptr;
    std::vector<DrawnText> m_texts;
    std::vector<DrawnRect> m_rects;
    std::vector<std::pair<std::string, std::vector<uint32_t>>> m_listColors;
};

} // namespace fh_test
