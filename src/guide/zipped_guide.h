#pragma once

#include "guide/guide_input.h"

#include <optional>

// Where the one guide a zip archive holds lies in it. The zip, open as FD and SIZE bytes long,
// must hold one file entry and no other (folders aside), stored or deflated, not encrypted, of
// sizes its central record gives, whose local header matches that record and whose data begins
// as an XML document does (LooksLikeXmlBytes). Nothing for any other file: a zip of listing
// archives stays a listing.
std::optional<GuideWithin> GuideInZip(int fd, quint64 size);
