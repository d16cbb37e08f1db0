/*
 * Drives a private Dear ImGui context with no window or renderer and turns the draw data of its
 * frames back into texts and rectangles that tests can query. Input methods set fields of the
 * context's io. frame() then runs NewFrame, the test's drawing and Render, and readBack() replaces
 * the stored results through readDrawData(). The queries read those results, so they describe the
 * last frame and not input set since. Window places and scrolling come from ImGui's internal
 * window list instead. expectLayoutFits() ties it together: it scrolls, redraws and gathers layout
 * faults and texts.
 */
#include "support/imgui_frames.h"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace fh_test {

namespace {

// What a glyph's place in the font atlas tells about it: the character, and how far its quad sits
// from the pen, so that the pen can be worked out from the quad's corner.
struct GlyphInfo {
    unsigned codepoint = 0;
    float x0 = 0.0f;  // offset of the quad from the pen
    float y0 = 0.0f;  // offset of the quad from the line's top
};

// One decoded glyph quad.
struct Glyph {
    unsigned codepoint;
    float pen;   // pen position
    float line;  // the line's top
    float x0, x1;
    uint32_t color;
    bool cut;    // the quad reaches past the sides of its command's clip rectangle
    // Kept for each glyph because one list may draw under several clip rectangles; a run takes
    // over that of its first glyph.
    ImVec4 clip;
};

// Appends code point `c` as one, two or three bytes, which reaches up to 0xFFFF. For example 0xE9
// gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void appendUtf8(std::string& out, unsigned c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// An empty prefix matches every string, which is how the queries' default window "" searches all
// draw lists. A string shorter than the prefix does not match.
bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

ImGuiFrames::ImGuiFrames(float width, float height) {
    // Remembered so that the destructor can hand back the context that was current; that one must
    // outlive this object if it is to be used again.
    m_previous = ImGui::GetCurrentContext();
    m_context = ImGui::CreateContext();
    // CreateContext makes the new context current only when there was none, so it is selected here
    // before its io is touched.
    ImGui::SetCurrentContext(m_context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    // Maps each ImGuiKey to itself, so that pressKey can index KeysDown with the ImGuiKey value
    // directly.
    for (int key = 0; key < ImGuiKey_COUNT; ++key) {
        io.KeyMap[key] = key;
    }
    unsigned char* pixels = nullptr;
    int atlasWidth = 0, atlasHeight = 0;
    // Called for its side effect: it builds the font atlas, adding the default font when there is
    // none. NewFrame needs a built atlas, and readDrawData needs its glyph table. The pixels
    // themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &atlasWidth, &atlasHeight);
}

ImGuiFrames::~ImGuiFrames() {
    ImGui::DestroyContext(m_context);
    // Comes after the destruction, which leaves no context current when the destroyed one was.
    ImGui::SetCurrentContext(m_previous);
}

void ImGuiFrames::frame(const Draw& draw) {
    ImGui::SetCurrentContext(m_context);
    ImGui::NewFrame();
    draw();
    ImGui::Render();
    // Must follow Render, which makes the draw data, and copies it at once because the next
    // NewFrame invalidates it.
    readBack();
}

void ImGuiFrames::frames(int count, const Draw& draw) {
    for (int i = 0; i < count; ++i) {
        frame(draw);
    }
}

void ImGuiFrames::moveMouse(float x, float y) {
    ImGui::SetCurrentContext(m_context);
    ImGui::GetIO().MousePos = ImVec2(x, y);
}

void ImGuiFrames::setMouseDown(bool down) {
    ImGui::SetCurrentContext(m_context);
    ImGui::GetIO().MouseDown[0] = down;
}

void ImGuiFrames::pause(const Draw& draw) {
    ImGuiIO& io = ImGui::GetIO();
    const float step = io.DeltaTime;
    io.DeltaTime = io.MouseDoubleClickTime * 2.0f;
    frame(draw);
    io.DeltaTime = step;
}

// The pointer rests on the target for a frame before the press, so the widget is hovered first.
// Buttons report a click in the frame of the release, and the last frame lets what the click
// changed be drawn and read back.
void ImGuiFrames::click(float x, float y, const Draw& draw) {
    moveMouse(x, y);
    pause(draw);
    setMouseDown(true);
    frame(draw);
    setMouseDown(false);
    frame(draw);
    frame(draw);
}

void ImGuiFrames::drag(float x0, float y0, float x1, float y1, const Draw& draw) {
    moveMouse(x0, y0);
    pause(draw);
    setMouseDown(true);
    frame(draw);
    // The pointer stops at 1/4, 1/2, 3/4 and the whole of the way: from x = 0 to 100 at 25, 50, 75
    // and 100. It is at the target for a frame with the button still down, so the release happens
    // there.
    constexpr int Steps = 4;
    for (int i = 1; i <= Steps; ++i) {
        const float t = static_cast<float>(i) / Steps;
        moveMouse(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t);
        frame(draw);
    }
    setMouseDown(false);
    frame(draw);
}

void ImGuiFrames::type(const char* text, const Draw& draw) {
    ImGui::SetCurrentContext(m_context);
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frame(draw);
}

void ImGuiFrames::pressKey(ImGuiKey key, const Draw& draw, bool ctrl) {
    ImGui::SetCurrentContext(m_context);
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    io.KeysDown[key] = true;
    frame(draw);
    io.KeysDown[key] = false;
    // Ctrl goes up together with the key, before the second frame, so neither stays held for later
    // frames.
    io.KeyCtrl = false;
    frame(draw);
}

void ImGuiFrames::readBack() {
    readDrawData(m_texts, m_rects, m_listColors);
}

std::vector<DrawnText> drawnTexts() {
    std::vector<DrawnText> texts;
    std::vector<DrawnRect> rects;
    std::vector<std::pair<std::string, std::vector<uint32_t>>> listColors;
    readDrawData(texts, rects, listColors);
    return texts;
}

// Decodes the current context's draw data in two passes per draw list: first the index buffer is
// split into glyph quads and filled rectangles, then the glyphs are joined into runs in drawing
// order. The outputs are cleared first, so nothing of an earlier frame remains. Only glyphs of the
// first font in the atlas are recognised, and the atlas must be built.
void readDrawData(std::vector<DrawnText>& texts, std::vector<DrawnRect>& rects,
                  std::vector<std::pair<std::string, std::vector<uint32_t>>>& listColors) {
    texts.clear();
    rects.clear();
    listColors.clear();
    const ImGuiIO& io = ImGui::GetIO();
    const ImFont* font = io.Fonts->Fonts[0];
    std::map<std::pair<float, float>, GlyphInfo> glyphsByUv;
    for (const ImFontGlyph& glyph : font->Glyphs) {
        // Glyphs without ink, such as the space, draw no quad. They are left out here and come
        // back below as gaps between pens.
        if (glyph.Visible) {
            glyphsByUv[{glyph.U0, glyph.V0}] = {glyph.Codepoint, glyph.X0, glyph.Y0};
        }
    }
    // Solid fills sample this one atlas pixel, which tells them from glyph quads.
    const ImVec2 white = io.Fonts->TexUvWhitePixel;
    const float advance = font->FindGlyph(' ')->AdvanceX;
    const float lineHeight = font->FontSize;

    const ImDrawData* data = ImGui::GetDrawData();
    // Before the first Render there is no draw data; the loop is then skipped and the outputs stay
    // empty.
    for (int l = 0; data != nullptr && l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        const std::string owner = list->_OwnerName != nullptr ? list->_OwnerName : "";
        std::vector<uint32_t> colors;
        for (const ImDrawVert& v : list->VtxBuffer) {
            colors.push_back(v.col);
        }
        listColors.emplace_back(owner, std::move(colors));

        std::vector<Glyph> glyphs;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // A callback command carries no triangles to decode.
            if (cmd.UserCallback != nullptr) {
                continue;
            }
            // Indices count from the command's own vertex offset, so both offsets must be applied
            // before anything is looked up.
            const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
            const ImDrawVert* vtx = list->VtxBuffer.Data + cmd.VtxOffset;
            for (unsigned i = 0; i + 2 < cmd.ElemCount;) {
                // A rectangle written as two triangles has the indices n, n+1, n+2, n, n+2, n+3,
                // such as 8, 9, 10, 8, 10, 11. The test on ElemCount comes first, so that the
                // pattern is never read past the end of the command.
                const bool quad = i + 5 < cmd.ElemCount && idx[i + 1] == idx[i] + 1 && idx[i + 2] == idx[i] + 2 &&
                                  idx[i + 3] == idx[i] && idx[i + 4] == idx[i] + 2 && idx[i + 5] == idx[i] + 3;
                if (!quad) {
                    // Other shapes are passed over one triangle at a time, so that a quad after
                    // them is still found at its first index.
                    i += 3;
                    continue;
                }
                // The first and third corners are the top left and bottom right, which is all that
                // an upright box needs.
                const ImDrawVert& a = vtx[idx[i]];
                const ImDrawVert& c = vtx[idx[i] + 2];
                // An exact comparison of floats works here because the quad carries the very atlas
                // coordinates stored in the glyph.
                const auto found = glyphsByUv.find({a.uv.x, a.uv.y});
                if (found != glyphsByUv.end()) {
                    const ImVec4& clip = cmd.ClipRect;
                    // Half a pixel of tolerance: with a clip edge at 200, a glyph ending at 200.4
                    // is not cut, one ending at 201 is.
                    const float slack = 0.5f;
                    const bool cut = a.pos.x < clip.x - slack || c.pos.x > clip.z + slack;
                    // Subtracting the glyph's own offset gives the pen: a quad at x = 101 whose
                    // glyph starts 1 pixel in has its pen at 100. Without this, narrow and wide
                    // letters would not lie whole advances apart. The offsets are used unscaled,
                    // so this holds for text drawn at the font's own size.
                    glyphs.push_back({found->second.codepoint, a.pos.x - found->second.x0,
                                      a.pos.y - found->second.y0, a.pos.x, c.pos.x, a.col, cut, clip});
                } else if (a.uv.x == white.x && a.uv.y == white.y && c.uv.x == white.x && c.uv.y == white.y &&
                           vtx[idx[i] + 1].pos.y == a.pos.y && vtx[idx[i] + 3].pos.x == a.pos.x) {
                    // Besides the white pixel at both corners, the second corner must share the
                    // first one's top and the fourth its left side, which leaves out slanted
                    // quads.
                    const ImVec4& clip = cmd.ClipRect;
                    rects.push_back({owner, a.pos.x, a.pos.y, c.pos.x, c.pos.y, a.col, clip.x, clip.y, clip.z, clip.w});
                }
                i += 6;
            }
        }

        // Glyphs of one line whose pens are whole advances apart belong to one run.
        DrawnText run;
        float lastPen = 0.0f, lastY = 0.0f;
        bool open = false;
        // Stores the run in progress, if there is one, so it can be called before the first glyph
        // and for a list without text.
        const auto close = [&] {
            if (open) {
                texts.push_back(run);
            }
            open = false;
        };
        for (const Glyph& g : glyphs) {
            // Distance from the last pen in advances. With an advance of 7, a pen moving from 100
            // to 107 is 1 step and continues the word, to 121 is 3 steps and restores two spaces,
            // and to 135 is 5 steps and starts a new run. A pen that stays or moves back also
            // starts a new run.
            const float steps = (g.pen - lastPen) / advance;
            const float whole = std::round(steps);
            const bool joins = open && std::fabs(g.line - lastY) < 0.5f && whole >= 1.0f && whole <= 4.0f &&
                               std::fabs(steps - whole) < 0.05f;
            if (!joins) {
                close();
                // The box goes from pen to pen and over the full line height, not around the ink,
                // so that find can count whole advances from x0.
                run = DrawnText{owner, "", g.pen, g.line, g.pen + advance, g.line + lineHeight, g.color, false,
                                g.clip.x, g.clip.y, g.clip.z, g.clip.w};
                open = true;
            } else {
                run.text.append(static_cast<size_t>(whole) - 1, ' ');
            }
            appendUtf8(run.text, g.codepoint);
            // One cut glyph marks the whole run as cut.
            run.cut = run.cut || g.cut;
            run.x1 = g.pen + advance;
            lastPen = g.pen;
            lastY = g.line;
        }
        // Closing inside the loop over the lists keeps a run from spanning two windows.
        close();
    }
}

// Runs begin and end with a visible glyph and break at gaps of four or more spaces, so a text with
// outer spaces or such a gap is never found whole.
std::optional<DrawnText> ImGuiFrames::findWhole(const std::string& text, const std::string& window) const {
    for (const DrawnText& run : m_texts) {
        if (startsWith(run.window, window) && run.text == text) {
            return run;
        }
    }
    return std::nullopt;
}

// Takes the first match in drawing order. The advance comes from the current context's font, so
// m_context must be current.
std::optional<DrawnText> ImGuiFrames::find(const std::string& text, const std::string& window) const {
    const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    const float advance = font->FindGlyph(' ')->AdvanceX;
    for (const DrawnText& run : m_texts) {
        if (!startsWith(run.window, window)) {
            continue;
        }
        const size_t at = run.text.find(text);
        if (at == std::string::npos) {
            continue;
        }
        // Monospaced: character k starts k advances after the first.
        DrawnText part = run;
        part.text = text;
        // For "Gain" in "Max Gain" with x0 = 50 and an advance of 7, the match at 4 gives x0 = 78
        // and x1 = 106, so a click on the result hits the word and not the middle of the run. The
        // cut flag and clip rectangle stay those of the whole run.
        part.x0 = run.x0 + static_cast<float>(at) * advance;
        part.x1 = part.x0 + static_cast<float>(text.size()) * advance;
        return part;
    }
    return std::nullopt;
}

// The failure does not stop the test: the caller goes on with an empty text at (0, 0), and a click
// on that goes to the display's corner.
DrawnText ImGuiFrames::require(const std::string& text, const std::string& window) const {
    const std::optional<DrawnText> found = find(text, window);
    if (!found) {
        ADD_FAILURE() << "\"" << text << "\" is not drawn in \"" << window << "\"; drawn:\n" << dump();
        return {};
    }
    return *found;
}

DrawnText ImGuiFrames::requireWhole(const std::string& text, const std::string& window) const {
    const std::optional<DrawnText> found = findWhole(text, window);
    if (!found) {
        ADD_FAILURE() << "\"" << text << "\" is not drawn alone in \"" << window << "\"; drawn:\n" << dump();
        return {};
    }
    return *found;
}

// Counts runs, not occurrences: a run that holds the text twice adds one.
int ImGuiFrames::count(const std::string& text, const std::string& window) const {
    int n = 0;
    for (const DrawnText& run : m_texts) {
        if (startsWith(run.window, window) && run.text.find(text) != std::string::npos) {
            ++n;
        }
    }
    return n;
}

namespace {

// Compares with the style as it is at the time of the query, packed by the same GetColorU32 call
// that applies the style's alpha. A colour pushed only while drawing, or a style changed since the
// frame, is therefore not recognised.
bool isFrameColor(uint32_t color) {
    const ImGuiStyle& style = ImGui::GetStyle();
    for (ImGuiCol col : {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive}) {
        if (ImGui::GetColorU32(style.Colors[col]) == color) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<DrawnRect> ImGuiFrames::frames(const std::string& window) const {
    std::vector<DrawnRect> found;
    for (const DrawnRect& rect : m_rects) {
        if (startsWith(rect.window, window) && isFrameColor(rect.color)) {
            found.push_back(rect);
        }
    }
    return found;
}

std::vector<DrawnRect> ImGuiFrames::framesOnLineOf(const DrawnText& text) const {
    std::vector<DrawnRect> found;
    for (const DrawnRect& rect : m_rects) {
        const float middle = rect.centerY();
        // The window must match exactly here, not by prefix. With two pixels of tolerance, a text
        // from y = 100 to 113 takes frames whose middle lies from 98 to 115.
        if (rect.window == text.window && isFrameColor(rect.color) && middle >= text.y0 - 2.0f &&
            middle <= text.y1 + 2.0f) {
            found.push_back(rect);
        }
    }
    // Drawing order need not be left to right, so callers that pick a frame by its position rely
    // on this sort.
    std::sort(found.begin(), found.end(), [](const DrawnRect& a, const DrawnRect& b) { return a.x0 < b.x0; });
    return found;
}

namespace {

// What of a text or rectangle shows: its box inside its clip rectangle (empty,
// x0 >= x1 or y0 >= y1, when nothing does).
template <typename Box>
Box visible(Box box) {
    box.x0 = std::max(box.x0, box.clipX0);
    box.y0 = std::max(box.y0, box.clipY0);
    box.x1 = std::min(box.x1, box.clipX1);
    box.y1 = std::min(box.y1, box.clipY1);
    return box;
}

// Meant for a box that visible() has clipped; one of zero width or height does not show.
template <typename Box>
bool anyShows(const Box& box) {
    return box.x1 > box.x0 && box.y1 > box.y0;
}

// The boxes share more than an edge.
template <typename A, typename B>
bool overlaps(const A& a, const B& b) {
    // The shared part must exceed half a pixel both ways: spans 0 to 10 and 9.7 to 20 only touch,
    // 0 to 10 and 9 to 20 overlap.
    const float slack = 0.5f;
    return std::min(a.x1, b.x1) - std::max(a.x0, b.x0) > slack && std::min(a.y1, b.y1) - std::max(a.y0, b.y0) > slack;
}

// Allows `a` to stick out of `b` by up to half a pixel on each side.
template <typename A, typename B>
bool inside(const A& a, const B& b) {
    const float slack = 0.5f;
    return a.x0 >= b.x0 - slack && a.x1 <= b.x1 + slack && a.y0 >= b.y0 - slack && a.y1 <= b.y1 + slack;
}

template <typename Box>
std::string place(const Box& box) {
    std::ostringstream out;
    out << "(" << box.x0 << ", " << box.y0 << ")-(" << box.x1 << ", " << box.y1 << ") in " << box.window;
    return out.str();
}

} // namespace

// Clips everything first, so that content scrolled out of view cannot collide with what shows.
// Texts and frames of all windows matching the prefix are compared with each other, whichever
// window they are in.
std::vector<std::string> ImGuiFrames::layoutFaults(const std::string& window) const {
    std::vector<std::string> faults;
    std::vector<DrawnText> texts;
    for (const DrawnText& run : m_texts) {
        if (startsWith(run.window, window) && anyShows(visible(run))) {
            texts.push_back(visible(run));
        }
    }
    std::vector<DrawnRect> boxes;
    for (const DrawnRect& box : frames(window)) {
        if (anyShows(visible(box))) {
            boxes.push_back(visible(box));
        }
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].cut) {
            faults.push_back("\"" + texts[i].text + "\" is cut at " + place(texts[i]));
        }
        // Starting at i + 1 reports each pair once and never compares a text with itself.
        for (size_t j = i + 1; j < texts.size(); ++j) {
            if (overlaps(texts[i], texts[j])) {
                faults.push_back("\"" + texts[i].text + "\" " + place(texts[i]) + " overlaps \"" + texts[j].text +
                                 "\" " + place(texts[j]));
            }
        }
        for (const DrawnRect& box : boxes) {
            // A caption within its button passes, and so does a label beside a field; only a text
            // that crosses a frame's edge is reported.
            if (overlaps(texts[i], box) && !inside(texts[i], box)) {
                faults.push_back("\"" + texts[i].text + "\" " + place(texts[i]) + " runs over the frame " + place(box));
            }
        }
    }
    for (size_t i = 0; i < boxes.size(); ++i) {
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            if (overlaps(boxes[i], boxes[j])) {
                faults.push_back("frames overlap: " + place(boxes[i]) + " and " + place(boxes[j]));
            }
        }
    }
    return faults;
}

namespace {

// The first window drawn in the last frame whose name, or a part of it after a
// "/" (a child region's own name), starts with `prefix`.
ImGuiWindow* windowNamed(ImGuiContext* context, const std::string& prefix) {
    for (ImGuiWindow* window : context->Windows) {
        const std::string name = window->Name;
        bool named = startsWith(name, prefix);
        // Tries the part after every slash, so "List" finds "Main/List_1A2B3C4D", also when
        // regions are nested deeper.
        for (size_t slash = name.find('/'); !named && slash != std::string::npos; slash = name.find('/', slash + 1)) {
            named = startsWith(name.substr(slash + 1), prefix);
        }
        if (named && window->WasActive) {
            return window;
        }
    }
    return nullptr;
}

} // namespace

std::optional<DrawnRect> ImGuiFrames::windowRect(const std::string& window) const {
    const ImGuiWindow* found = windowNamed(m_context, window);
    if (found == nullptr) {
        return std::nullopt;
    }
    const ImVec2 end(found->Pos.x + found->Size.x, found->Pos.y + found->Size.y);
    // The rectangle carries the full name of the window found, which may be longer than the prefix
    // asked for. Colour 0 and the default, practically unlimited clip rectangle are fillers.
    return DrawnRect{found->Name, found->Pos.x, found->Pos.y, end.x, end.y, 0};
}

// A window that is not found gives 0 as well, so expectLayoutFits then checks a single position.
float ImGuiFrames::scrollLimit(const std::string& window) const {
    const ImGuiWindow* found = windowNamed(m_context, window);
    return found != nullptr ? found->ScrollMax.y : 0.0f;
}

void ImGuiFrames::scrollTo(const std::string& window, float y) {
    ImGui::SetCurrentContext(m_context);
    if (ImGuiWindow* found = windowNamed(m_context, window)) {
        // Only sets a target that the window takes up when it next begins, so a frame must be
        // drawn before the read-back shows the new place. A window that is not found is ignored.
        ImGui::SetScrollY(found, y);
    }
}

// Needs a frame drawn beforehand, as the window's place and the scroll limits are read before the
// first redraw. `step` must be above zero, or a part that can scroll would never reach its limit.
void ImGuiFrames::expectLayoutFits(const std::string& window, const std::vector<std::string>& parts, float step,
                                   const std::vector<std::string>& labels, const Draw& draw) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const std::optional<DrawnRect> rect = windowRect(window);
    // On failure this leaves only this method; the calling test goes on.
    ASSERT_TRUE(rect.has_value()) << window << " is not drawn";
    EXPECT_TRUE(rect->x0 >= 0.0f && rect->y0 >= 0.0f && rect->x1 <= display.x && rect->y1 <= display.y)
        << window << " reaches out of the display: " << place(*rect);

    // Gathered over all parts and positions, so a label has to appear uncut at just one of them.
    std::vector<std::string> shown;
    for (const std::string& part : parts) {
        const float limit = scrollLimit(part);
        // With a limit of 250 and a step of 100 the positions are 0, 100, 200 and 250: min() makes
        // the last step end exactly at the bottom.
        for (float y = 0.0f;; y = std::min(y + step, limit)) {
            scrollTo(part, y);
            // The first frame takes up the scroll target; the second draws the settled layout that
            // is then checked.
            frames(2, draw);
            const std::vector<std::string> faults = layoutFaults(window);
            EXPECT_TRUE(faults.empty()) << part << " scrolled to " << y << ":\n" << testing::PrintToString(faults);
            for (const DrawnText& text : m_texts) {
                if (!text.cut && startsWith(text.window, window)) {
                    shown.push_back(text.text);
                }
            }
            // Tested after the checks, so that the bottom itself is checked and a part that does
            // not scroll gets one pass.
            if (y >= limit) {
                break;
            }
        }
        // Sends the part back to the top, so that the next part is checked with this one in its
        // starting position.
        scrollTo(part, 0.0f);
    }
    for (const std::string& label : labels) {
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                                [&](const std::string& text) { return text.find(label) != std::string::npos; }))
            << "\"" << label << "\" is not shown whole in " << window;
    }
}

// Takes the exact owner name, not a prefix, and returns the first such list; an unknown name gives
// an empty result, just like a list without vertices.
std::vector<uint32_t> ImGuiFrames::vertexColors(const std::string& list) const {
    for (const auto& [name, colors] : m_listColors) {
        if (name == list) {
            return colors;
        }
    }
    return {};
}

std::string ImGuiFrames::dump() const {
    std::ostringstream out;
    for (const DrawnText& run : m_texts) {
        out << "  [" << run.window << "] (" << run.x0 << ", " << run.y0 << ") " << run.text << "\n";
    }
    return out.str();
}

} // namespace fh_test
