// How the tools' windows are sized: from their content, never narrower than it
// needs, and fitting the smallest game window (smallest_window.h). Only the tools'
// sources include this (it brings Dear ImGui in).
#pragma once

#include <imgui.h>

#include "tools/smallest_window.h"

namespace Vesmer::toolLayout {

// The width of a label as drawn (the part before "##").
float labelWidth(const char* label);
// The width of a button with this label.
float buttonWidth(const char* label);
// The width of a value field for `components` values of the form "-000.000" side by
// side (a DragFloat3 is three).
float valueWidth(int components);
// Buttons side by side as far as the line has room, the rest on the next lines: call
// between two items with the next one's width.
void sameLineIfFits(float nextWidth);
// The next window's size: never smaller than `minimum` (its content, the window's
// padding and a scroll bar's room included); the first time it is shown `first`
// (the minimum when left out) at `firstPosition`, moved in so that it fits the
// display as far as the display allows.
void sizeNextToolWindow(ImVec2 minimum, ImVec2 firstPosition, ImVec2 first = ImVec2(0.0f, 0.0f));

} // namespace Vesmer::toolLayout
