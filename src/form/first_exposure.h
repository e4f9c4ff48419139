#pragma once

#include <functional>

class QWidget;

// Runs WORK once, as the top-level WINDOW is first put on the screen and before it is first
// painted: for what the first picture needs but the window's appearance need not wait for.
// Nothing runs if the window goes away first.
void AtFirstExposure(QWidget* window, std::function<void()> work);

// Runs WORK once, from the event loop, after the top-level WINDOW has first been put on the
// screen and painted, so that work that can wait never holds up the window's first appearance.
// Nothing runs if the window goes away first.
void AfterFirstExposure(QWidget* window, std::function<void()> work);
