#pragma once

#include <QString>

class QWidget;

// The skin: a style sheet carried as the resource ":/skin/telmora.qss" that redraws the title
// bar, frame, buttons, edit boxes, scroll bars, panel and group frames, status bar, tabs and
// progress bar of every window of the application.
//
// Every rule of the style sheet is qualified by the dynamic property "skinned", which the skin
// sets on each widget as it is polished. A widget whose dynamic property "Tag" is 99 is not
// marked, and nor are the inner parts of such a widget (its scroll bars, viewport, tab bar) and
// the radio and check buttons of such a group, so they keep the standard look.

inline constexpr int kSkinDisableTag = 99;

inline constexpr char kSkinResource[] = ":/skin/telmora.qss";

// Reads the style sheet at PATH and applies it to the application. Returns false and changes
// nothing when the skin can't be read: the windows then keep the standard look, and nothing is
// reported.
bool ApplySkin(const QString& path = QLatin1String(kSkinResource));

// Whether ApplySkin has put the skin in place; windows created after it wear a skinned frame.
bool SkinActive();

// Whether WIDGET keeps the standard look under the skin.
bool ExemptFromSkin(const QWidget* widget);
