#pragma once

#include <functional>

class QWidget;

// Runs WORK once, from the event loop, after the top-level WINDOW has first been put on the
// screen and painted, so that work that can wait never holds up the window's first appearance.
// Nothing runs if the window goes away first.
void AfterFirstExposure(QWidget* window, std::function<void()> work);
