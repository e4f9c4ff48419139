#pragma once

#include <functional>

class QWidget;

// Whether work tied to a window's first appearance runs before its first painting (what the
// first picture needs, though the window's mapping need not wait for it) or after it.
enum class FirstPaint { Before, After };

// Runs WORK once, when the top-level WINDOW is first put on the screen: during that exposure,
// before the window is painted, or after the painting, from the event loop, so that work that
// can wait never holds up the window's first appearance. Nothing runs if the window goes away
// first.
void AtFirstExposure(QWidget* window, FirstPaint when, std::function<void()> work);
